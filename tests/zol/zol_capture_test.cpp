// Parking threads, reading their registers and walking their stacks.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ZOLThreadTraceMac/ZOLThreadTraceMac.h"
#include "zol_known_frames.h"

namespace {

using namespace std::chrono_literals;

// ThreadSanitizer defers asynchronous signals to its own runtime, so the
// registers a parked thread reports point into the sanitizer, not into the
// code the thread was running; only parking itself is checked there.
#ifdef PELLUM_TSAN_BUILD
constexpr int32_t kMinDepth = 1;
// When false, symbol names and register contents are not compared, only that parking and walking
// work.
constexpr bool kStacksComparable = false;
#else
// Three frames cover the spin chain: the program counter in known_leaf, then known_mid and
// known_top.
constexpr int32_t kMinDepth = 3;
constexpr bool kStacksComparable = true;
#endif

// Returns the symbol name for an address, or an empty string when lookup fails or has no name, so
// a name comparison simply fails.
std::string symbolOf(uintptr_t address) {
  zol_address_info info;
  if (!zol_symbolicateAddress(address, &info) || !info.dli_sname) return {};
  return info.dli_sname;
}

// Polls pred every millisecond until it holds or limit passes. pred is tested before the clock, so
// a pred that turns true at the deadline still counts.
template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = 5000ms) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A worker spinning in known_leaf <- known_mid <- known_top.
class KnownWorker {
 public:
  // tid_ is stored from inside the thread, where zol_currentThread names the worker. known_top
  // then spins until spin_.stop is set.
  KnownWorker() : thread_([this] {
          tid_.store(zol_currentThread());
          known_top(&spin_);
        }) {
    // Returning only once the thread is spinning and has published its id means any park catches
    // it inside the known chain. EXPECT is used because a constructor cannot return early on
    // failure.
    EXPECT_TRUE(waitFor([&] { return spin_.entered.load() && tid_.load() != 0; }));
  }
  // Setting stop lets the spin end so join returns. The worker must already be resumed by then.
  ~KnownWorker() {
    spin_.stop.store(true);
    thread_.join();
  }
  KnownWorker(const KnownWorker&) = delete;
  KnownWorker& operator=(const KnownWorker&) = delete;

  zol_thread_t tid() const { return tid_.load(); }
  uint64_t turns() const { return spin_.turns.load(); }

 private:
  // Declared before thread_, so spin_ and tid_ exist before the thread starts using them and are
  // destroyed only after the destructor body has joined.
  KnownSpin spin_;
  std::atomic<zol_thread_t> tid_{0};
  std::thread thread_;
};

TEST(ZolCapture, ParkedWorkerStackNamesTheKnownChainAndResumes) {
  ASSERT_NE(zol_parkSignal(), 0);
  KnownWorker worker;
  ASSERT_EQ(zol_suspendThread(worker.tid(), 2000), 0);
  // Parked: the worker makes no progress.
  const uint64_t parkedTurns = worker.turns();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(worker.turns(), parkedTurns);

  uintptr_t frames[100];
  // Stack and registers are read before resuming, while they still describe the parked point.
  const int32_t count = zol_backtraceThread(worker.tid(), frames, 100);
  zol_mcontext64 context;
  ASSERT_TRUE(zol_fillThreadStateIntoMachineContext(worker.tid(), &context));
  ASSERT_EQ(zol_resumeThread(worker.tid()), 0);

  ASSERT_GE(count, kMinDepth);
  // The walk starts at the program counter, so frame 0 must equal the context's.
  EXPECT_EQ(frames[0], zol_programCounterOfMachineContext(&context));
  // More than 1000 further turns shows the worker runs again.
  EXPECT_TRUE(waitFor([&] { return worker.turns() > parkedTurns + 1000; }));
  // The worker is no longer parked, so a second resume has nothing to release.
  EXPECT_EQ(zol_resumeThread(worker.tid()), ESRCH);
  if (!kStacksComparable) return;
  // This test expects no link register in this context but a set frame pointer, which the frame
  // walk follows.
  EXPECT_EQ(zol_linkRegisterOfMachineContext(&context), 0u);
  EXPECT_NE(zol_framePointerOfMachineContext(&context), 0u);
  EXPECT_EQ(symbolOf(frames[0]), "known_leaf");
  std::vector<std::string> names;
  // Callers start at frame 1, since frame 0 is the leaf itself.
  for (int i = 1; i < count; ++i) names.push_back(symbolOf(frames[i]));
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "known_mid");
  EXPECT_EQ(names[1], "known_top");
}

TEST(ZolCapture, ManyParkCyclesOnBusyThreads) {
  constexpr int kThreads = 4;
  constexpr int kCycles = 200;
  std::vector<std::unique_ptr<KnownWorker>> workers;
  for (int i = 0; i < kThreads; ++i) workers.push_back(std::make_unique<KnownWorker>());
  std::vector<uint64_t> before;
  for (auto& w : workers) before.push_back(w->turns());
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    // Round robin: 200 cycles over 4 workers parks each one 50 times.
    KnownWorker& w = *workers[cycle % kThreads];
    ASSERT_EQ(zol_suspendThread(w.tid(), 2000), 0) << "cycle " << cycle;
    uintptr_t frames[100];
    const int32_t count = zol_backtraceThread(w.tid(), frames, 100);
    ASSERT_EQ(zol_resumeThread(w.tid()), 0);
    EXPECT_GE(count, kMinDepth) << "cycle " << cycle;
  }
  for (int i = 0; i < kThreads; ++i) {
    const uint64_t seen = before[i];
    // Every worker must progress after all cycles, showing that no park was left in place.
    EXPECT_TRUE(waitFor([&] { return workers[i]->turns() > seen; })) << "worker " << i;
  }
}

TEST(ZolCapture, ParkingSeveralThreadsTogether) {
  std::vector<std::unique_ptr<KnownWorker>> workers;
  for (int i = 0; i < 6; ++i) workers.push_back(std::make_unique<KnownWorker>());
  std::vector<zol_thread_t> tids;
  for (auto& w : workers) tids.push_back(w->tid());
  // The last two ids check per-thread results: the caller cannot park itself, and 0 names no
  // thread.
  tids.push_back(zol_currentThread());  // refused: the caller
  tids.push_back(0);                    // no such thread
  std::vector<int> results(tids.size(), -1);
  // The return value counts parked threads, here 6. results gets one code per id, in the same
  // order.
  ASSERT_EQ(zol_suspendThreads(tids.data(), static_cast<int>(tids.size()), 2000, results.data()), 6);
  std::vector<uint64_t> turns;
  for (auto& w : workers) turns.push_back(w->turns());
  std::this_thread::sleep_for(20ms);
  for (size_t i = 0; i < workers.size(); ++i) {
    EXPECT_EQ(results[i], 0);
    EXPECT_EQ(workers[i]->turns(), turns[i]) << "worker " << i << " ran while parked";
    uintptr_t frames[100];
    EXPECT_GE(zol_backtraceThread(workers[i]->tid(), frames, 100), kMinDepth);
    if (kStacksComparable) {
      EXPECT_EQ(symbolOf(frames[0]), "known_leaf");
    }
  }
  EXPECT_EQ(results[6], EDEADLK);
  EXPECT_NE(results[7], 0);
  // Each worker from the batch park is released by its own resume.
  for (auto& w : workers) EXPECT_EQ(zol_resumeThread(w->tid()), 0);
  for (size_t i = 0; i < workers.size(); ++i) {
    const uint64_t seen = turns[i];
    EXPECT_TRUE(waitFor([&] { return workers[i]->turns() > seen; })) << "worker " << i;
  }
  // A null id array parks nothing and returns 0.
  EXPECT_EQ(zol_suspendThreads(nullptr, 3, 100, results.data()), 0);
}

TEST(ZolCapture, SignalArrivingAfterTimeoutDoesNotPark) {
  std::atomic<zol_thread_t> tid{0};
  std::atomic<bool> unblock{false};
  std::atomic<bool> finished{false};
  // This thread blocks the park signal, so a park request stays pending until it unblocks.
  std::thread blocked([&] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, zol_parkSignal());
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    tid.store(zol_currentThread());
    while (!unblock.load()) std::this_thread::sleep_for(1ms);
    // The queued signal is handled here, long after the capturer gave up.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    finished.store(true);
  });
  ASSERT_TRUE(waitFor([&] { return tid.load() != 0; }));
  // The thread holds the signal back until after this: only the capturer's
  // own time-out lets the call return.
  EXPECT_EQ(zol_suspendThread(tid.load(), 100), ETIMEDOUT);
  // The timed-out attempt left no park, so resume reports ESRCH.
  EXPECT_EQ(zol_resumeThread(tid.load()), ESRCH);
  unblock.store(true);
  // Unblocking delivers the queued signal, and the thread must still reach finished rather than
  // stay parked.
  EXPECT_TRUE(waitFor([&] { return finished.load(); }, 60000ms)) << "late signal left the thread parked";
  blocked.join();
}

TEST(ZolCapture, ThreadParkedTooLongGoesOnByItself) {
  // The limit is process-wide, so it is saved here and restored below.
  const int saved = zol_maxParkMilliseconds();
  zol_setMaxParkMilliseconds(200);
  KnownWorker worker;
  ASSERT_EQ(zol_suspendThread(worker.tid(), 2000), 0);
  const uint64_t parked = worker.turns();
  // Nobody releases it: it goes on after the limit.
  EXPECT_TRUE(waitFor([&] { return worker.turns() > parked + 1000; }, 5000ms));
  // The first resume after a self-release reports ETIMEDOUT. The next finds no park and reports
  // ESRCH.
  EXPECT_EQ(zol_resumeThread(worker.tid()), ETIMEDOUT);
  EXPECT_EQ(zol_resumeThread(worker.tid()), ESRCH);
  // Restored before the next park, so that park holds under the normal limit.
  zol_setMaxParkMilliseconds(saved);
  // It can be parked again, and a park that expired is forgotten by the next.
  ASSERT_EQ(zol_suspendThread(worker.tid(), 2000), 0);
  EXPECT_EQ(zol_resumeThread(worker.tid()), 0);
}

TEST(ZolCapture, RefusesOwnThreadAndUnknownThreads) {
  EXPECT_EQ(zol_suspendThread(zol_currentThread(), 100), EDEADLK);
  // 0 names no thread, so any nonzero error is accepted.
  EXPECT_NE(zol_suspendThread(0, 100), 0);
  // Nothing parked the caller, so there is nothing to resume.
  EXPECT_EQ(zol_resumeThread(zol_currentThread()), ESRCH);
}

TEST(ZolCapture, TwoThreadsCapturingEachOtherNeverHang) {
  std::atomic<zol_thread_t> tids[2] = {{0}, {0}};
  std::atomic<int> captures{0};
  std::atomic<bool> go{false};
  // Each thread tries to park the other 100 times with a 200 ms limit, and both may try at once.
  // Only successful parks are walked, resumed and counted.
  auto body = [&](int self) {
    tids[self].store(zol_currentThread());
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 100; ++i) {
      const zol_thread_t other = tids[1 - self].load();
      if (zol_suspendThread(other, 200) == 0) {
        uintptr_t frames[100];
        zol_backtraceThread(other, frames, 100);
        EXPECT_EQ(zol_resumeThread(other), 0);
        captures.fetch_add(1);
      }
    }
  };
  std::thread a(body, 0), b(body, 1);
  ASSERT_TRUE(waitFor([&] { return tids[0].load() && tids[1].load(); }));
  go.store(true);
  a.join();
  b.join();
  // The joins returning shows no hang, and at least one park must have succeeded.
  EXPECT_GT(captures.load(), 0);
}

struct SelfTrace {
  std::vector<uintptr_t> frames;
};

// Callback for known_top_call. It walks the calling thread into 100 slots, then shrinks the vector
// to the count; a negative count leaves it empty.
void traceSelf(void* arg) {
  auto* out = static_cast<SelfTrace*>(arg);
  out->frames.resize(100);
  const int32_t n = zol_backtraceThread(zol_currentThread(), out->frames.data(), 100);
  out->frames.resize(n > 0 ? n : 0);
}

TEST(ZolCapture, CallingThreadBacktraceShowsItsCallers) {
  SelfTrace trace;
  known_top_call(traceSelf, &trace);
  ASSERT_GE(trace.frames.size(), 3u);
  // A walk of the calling thread starts inside zol_backtraceThread itself.
  EXPECT_EQ(symbolOf(trace.frames[0]), "zol_backtraceThread");
  std::vector<std::string> names;
  for (uintptr_t a : trace.frames) names.push_back(symbolOf(a));
  // known_top_call lies further up, at whatever depth the callback chain puts it.
  EXPECT_NE(std::find(names.begin(), names.end(), "known_top_call"), names.end());
}

TEST(ZolCapture, WalkLimitsAndEndings) {
  // A synthetic stack: three frame records, the last one ending the chain.
  alignas(16) uintptr_t stack[6] = {};
  zol_mcontext64 context;
  std::memset(&context, 0, sizeof(context));
  context.ss.rip = 0x1111;
  context.ss.rbp = reinterpret_cast<uintptr_t>(&stack[0]);
  stack[0] = reinterpret_cast<uintptr_t>(&stack[2]);
  stack[1] = 0x2222;
  stack[2] = reinterpret_cast<uintptr_t>(&stack[4]);
  stack[3] = 0x3333;
  stack[4] = 0;
  stack[5] = 0x4444;
  uintptr_t out[8];

  struct Case {
    const char* what;
    uintptr_t rbp;
    int32_t max;
    std::vector<uintptr_t> expected;
  };
  // The walk emits rip, then the return address of each record it visits: 0x1111, then stack[1],
  // stack[3], stack[5]. max caps the count, and a null or unreadable frame pointer leaves only
  // rip.
  const Case cases[] = {
      {"full chain", context.ss.rbp, 8, {0x1111, 0x2222, 0x3333, 0x4444}},
      {"max count 1", context.ss.rbp, 1, {0x1111}},
      {"max count 2", context.ss.rbp, 2, {0x1111, 0x2222}},
      {"max count 0", context.ss.rbp, 0, {}},
      {"frame pointer 0", 0, 8, {0x1111}},
      {"unreadable frame pointer", 0x10, 8, {0x1111}},
  };
  for (const Case& c : cases) {
    context.ss.rbp = c.rbp;
    const int32_t n = zol_backtraceMachineContext(&context, out, c.max);
    EXPECT_EQ(std::vector<uintptr_t>(out, out + n), c.expected) << c.what;
  }

  // A return address of 0 ends the walk and is kept as the last entry.
  stack[3] = 0;
  context.ss.rbp = reinterpret_cast<uintptr_t>(&stack[0]);
  EXPECT_EQ(zol_backtraceMachineContext(&context, out, 8), 3);
  EXPECT_EQ(out[2], 0u);
  // A chain that turns downwards (a corrupt saved frame pointer) ends there.
  stack[3] = 0x3333;
  // stack[2] now points back to stack[0], below itself, so the walk stops after 0x1111, 0x2222,
  // 0x3333.
  stack[2] = reinterpret_cast<uintptr_t>(&stack[0]);
  EXPECT_EQ(zol_backtraceMachineContext(&context, out, 8), 3);
  // On the calling thread, a max of 0 gives no entries and a max of 1 gives exactly one.
  EXPECT_EQ(zol_backtraceThread(zol_currentThread(), out, 0), 0);
  EXPECT_EQ(zol_backtraceThread(zol_currentThread(), out, 1), 1);
}

TEST(ZolCapture, TracerOperationsOnAParkedWorker) {
  KnownWorker worker;
  ASSERT_EQ(zol_suspendThread(worker.tid(), 2000), 0);
  const std::vector<uint64_t> addresses = ZOLThreadTracer::backtraceThread(worker.tid());
  // Both walks run while the worker is parked, so they see the same stack.
  const std::vector<std::string> lines = ZOLThreadTracer::backtraceAndSymbolicateThread(worker.tid());
  ASSERT_EQ(zol_resumeThread(worker.tid()), 0);
  ASSERT_GE(addresses.size(), static_cast<size_t>(kMinDepth));
  ASSERT_FALSE(lines.empty());
  char exe[4096] = {};
  // readlink does not add a terminator. The zeroed buffer and the size minus one keep exe
  // terminated.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
  if (kStacksComparable) {
    // Each line reads "position address image", with the address in decimal. The first is the
    // parked worker's program counter, inside the test executable.
    EXPECT_EQ(lines[0], "0 " + std::to_string(addresses[0]) + " " + exe);
  }
  // Positions are kept even when some addresses have no image.
  for (const std::string& line : lines) {
    // stoi reads the leading position. Each line is matched against the address at that position,
    // not at its place in lines, so lines missing for imageless addresses do not shift the check.
    const int position = std::stoi(line);
    EXPECT_EQ(line.rfind(std::to_string(position) + " " + std::to_string(addresses[position]) + " ", 0), 0u);
  }
}

}  // namespace
