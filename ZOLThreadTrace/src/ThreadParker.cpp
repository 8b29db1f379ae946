/*
 * Stops other threads of this process by queueing a real-time signal whose handler saves the
 * thread's registers and then waits on a futex until its capturer releases it or a time limit
 * passes. One of 64 slots holds each request: the capturer claims it in beginPark, signals the
 * thread, and waits in finishPark until the phase word shows the handler parked or refused.
 * release then wakes the handler and frees the slot. Every step is a compare-and-swap on the slot
 * word, so the capturer and the handler each see which of them changed the phase last. g_parked
 * counts parks that finishPark confirmed and release has not yet undone.
 */
#include "ThreadParker.h"

#include <errno.h>
#include <linux/futex.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

namespace zol {
namespace {

// Slot word: generation << 3 | phase. A signal carries slot index and
// generation; the handler acts only while the word still names its
// generation in phase kRequested, so a signal that arrives after the
// capturer gave up returns at once and never parks.
enum Phase : uint32_t {
  // The capturer writes kRequested; the handler moves it to kCopying or kRefused and then from
  // kCopying to kParked. From there the capturer moves kRequested to kAbandoned and kParked to
  // kReleased, while the handler moves kParked to kExpired. freeSlot leaves the word as it is, and
  // the next beginPark overwrites it.
  kFree = 0,
  kRequested = 1,
  kCopying = 2,
  kParked = 3,
  kReleased = 4,
  kAbandoned = 5,
  kRefused = 6,
  kExpired = 7,  // parked longer than the limit: the thread went on by itself
};

// The index travels in the low 8 bits of the signal value, so 64 slots fit. This is also the batch
// size of parkMany.
constexpr int kSlotCount = 64;
// 29 bits of generation shifted left by 3 keep the whole word in 32 bits: 0x1FFFFFFF << 3 | 7 is
// 0xFFFFFFFF.
constexpr uint32_t kGenerationMask = (1u << 29) - 1;

// The handler writes context before it publishes kParked, and readers copy it only while the phase
// is kParked.
struct Slot {
  std::atomic<uint32_t> word{0};
  std::atomic<pid_t> target{0};
  std::atomic<pid_t> capturer{0};
  std::atomic<bool> taken{false};
  zol_mcontext64 context;
};

Slot g_slots[kSlotCount];
std::atomic<uint32_t> g_generation{0};
std::atomic<int> g_parked{0};
std::atomic<int> g_maxParkMs{10000};
int g_signal = 0;

// For example, generation 5 in kParked gives (5 << 3) | 3 = 43.
inline uint32_t makeWord(uint32_t gen, Phase phase) { return (gen << 3) | phase; }
inline Phase phaseOf(uint32_t word) { return static_cast<Phase>(word & 7u); }

// The call returns at once if the word no longer equals expected, and it can also return early.
// Every caller re-reads the word in a loop.
long futexWait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* timeout) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected,
                 timeout, nullptr, 0);
}
// Both the capturer and the parked thread wait on the same word, so every waiter is woken.
void futexWakeAll(std::atomic<uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr,
          nullptr, 0);
}

pid_t currentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// gregs follows the x86-64 Linux layout. REG_CSGSFS packs cs in bits 0-15, gs in 16-31 and fs in
// 32-47. Fields not filled here stay zero from the memset.
void copyRegisters(const ucontext_t* uc, zol_mcontext64* out) {
  memset(out, 0, sizeof(*out));
  const greg_t* g = uc->uc_mcontext.gregs;
  zol_thread_state64& s = out->ss;
  s.rax = g[REG_RAX]; s.rbx = g[REG_RBX]; s.rcx = g[REG_RCX]; s.rdx = g[REG_RDX];
  s.rdi = g[REG_RDI]; s.rsi = g[REG_RSI]; s.rbp = g[REG_RBP]; s.rsp = g[REG_RSP];
  s.r8 = g[REG_R8]; s.r9 = g[REG_R9]; s.r10 = g[REG_R10]; s.r11 = g[REG_R11];
  s.r12 = g[REG_R12]; s.r13 = g[REG_R13]; s.r14 = g[REG_R14]; s.r15 = g[REG_R15];
  s.rip = g[REG_RIP]; s.rflags = g[REG_EFL];
  const uint64_t csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
  s.cs = csgsfs & 0xffff;
  s.gs = (csgsfs >> 16) & 0xffff;
  s.fs = (csgsfs >> 32) & 0xffff;
  out->es.trapno = static_cast<uint16_t>(g[REG_TRAPNO]);
  out->es.err = static_cast<uint32_t>(g[REG_ERR]);
}

// The handler refuses to park a thread that is itself waiting on a park or holding a thread
// parked.
bool isActiveCapturer(pid_t tid) {
  for (Slot& slot : g_slots) {
    if (slot.capturer.load(std::memory_order_acquire) != tid) continue;
    const Phase p = phaseOf(slot.word.load(std::memory_order_acquire));
    if (p == kRequested || p == kCopying || p == kParked) return true;
  }
  return false;
}

// errno is restored on every return because futex and clock_gettime run on top of the interrupted
// code.
void parkHandler(int, siginfo_t* info, void* ucontextRaw) {
  const int savedErrno = errno;
  const uint64_t value = reinterpret_cast<uint64_t>(info->si_value.sival_ptr);
  const uint32_t index = static_cast<uint32_t>(value & 0xff);
  const uint32_t gen = static_cast<uint32_t>(value >> 8) & kGenerationMask;
  // The signal is ignored unless it was queued by this process with a valid index.
  if (info->si_code != SI_QUEUE || info->si_pid != getpid() || index >= kSlotCount) {
    errno = savedErrno;
    return;
  }
  Slot& slot = g_slots[index];
  uint32_t expected = makeWord(gen, kRequested);
  if (slot.word.load(std::memory_order_acquire) != expected) {
    errno = savedErrno;  // late signal: the capturer is gone
    return;
  }
  zol_mcontext64 local;
  copyRegisters(static_cast<const ucontext_t*>(ucontextRaw), &local);
  const pid_t self = currentTid();
  // A thread that is not the slot's target also refuses, and so does an active capturer.
  const bool refuse =
      slot.target.load(std::memory_order_acquire) != self || isActiveCapturer(self);
  const uint32_t next = makeWord(gen, refuse ? kRefused : kCopying);
  // If the capturer abandoned the request meanwhile, this swap fails and the handler leaves
  // without touching the slot.
  if (!slot.word.compare_exchange_strong(expected, next, std::memory_order_acq_rel)) {
    errno = savedErrno;
    return;
  }
  if (refuse) {
    futexWakeAll(&slot.word);
    errno = savedErrno;
    return;
  }
  // The copy happens while the phase is kCopying, so a capturer never reads a half-written
  // context.
  memcpy(&slot.context, &local, sizeof(local));
  const uint32_t parked = makeWord(gen, kParked);
  slot.word.store(parked, std::memory_order_release);
  futexWakeAll(&slot.word);
  // A capturer that never releases (it died, or forgot) cannot keep this
  // thread forever: after the limit the thread marks the slot and goes on.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The limit is read once when the thread parks; the default of 10000 ms gives 10,000,000,000 ns.
  const long long limitNs = static_cast<long long>(g_maxParkMs.load(std::memory_order_relaxed)) * 1000000LL;
  const long long deadline = now.tv_sec * 1000000000LL + now.tv_nsec + limitNs;
  for (;;) {
    uint32_t word = slot.word.load(std::memory_order_acquire);
    // Any other word, such as kReleased from release, ends the wait.
    if (word != parked) break;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left = deadline - (now.tv_sec * 1000000000LL + now.tv_nsec);
    if (left <= 0) {
      // If release wins the race, this swap fails, and the next pass sees the changed word and
      // leaves.
      if (slot.word.compare_exchange_strong(word, makeWord(gen, kExpired), std::memory_order_acq_rel)) break;
      continue;
    }
    // For example, 2,500,000,000 ns left gives {2, 500000000}.
    timespec wait{static_cast<time_t>(left / 1000000000LL), static_cast<long>(left % 1000000000LL)};
    futexWait(&slot.word, parked, &wait);
  }
  errno = savedErrno;
}

// The slot in which `capturer` holds `tid` parked (or held it until the
// thread's limit ran out, with includeExpired).
Slot* findParked(pid_t tid, pid_t capturer, bool includeExpired = false) {
  for (Slot& slot : g_slots) {
    if (!slot.taken.load(std::memory_order_acquire)) continue;
    if (slot.target.load() != tid || slot.capturer.load() != capturer) continue;
    const Phase phase = phaseOf(slot.word.load(std::memory_order_acquire));
    if (phase == kParked || (includeExpired && phase == kExpired)) return &slot;
  }
  return nullptr;
}

// taken is cleared last. A new claimer in beginPark stores target and capturer only after it wins
// taken, so these zero stores cannot overwrite its values.
void freeSlot(Slot& slot) {
  slot.capturer.store(0, std::memory_order_release);
  slot.target.store(0, std::memory_order_release);
  slot.taken.store(false, std::memory_order_release);
}

// Running install during static initialization reserves the signal before the first park.
struct Installer {
  Installer() { ThreadParker::install(); }
} g_installer;

}  // namespace

// Later calls only report whether the first call claimed a signal.
bool ThreadParker::install() {
  static std::atomic<bool> done{false};
  static std::atomic<int> chosen{0};
  if (done.load(std::memory_order_acquire)) return chosen.load() != 0;
  // Reserve the highest real-time signal nobody has claimed yet.
  for (int sig = SIGRTMAX; sig >= SIGRTMIN; --sig) {
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) != 0) continue;
    // A signal with SIG_IGN or any installed handler counts as already claimed.
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = parkHandler;
    // SA_RESTART lets the parked thread's interrupted system calls resume. The full mask blocks
    // other handled signals for as long as the thread stays parked.
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigfillset(&sa.sa_mask);
    if (sigaction(sig, &sa, nullptr) == 0) {
      chosen.store(sig);
      g_signal = sig;
      break;
    }
  }
  done.store(true, std::memory_order_release);
  return chosen.load() != 0;
}

int ThreadParker::signalNumber() { return g_signal; }

namespace {

// This equals no slot index and is not negative, so it differs from both an index and -errno.
constexpr int kAlreadyParked = kSlotCount;

// Takes a slot and sends the signal. Returns the slot index, kAlreadyParked,
// or -errno.
int beginPark(pid_t tid, pid_t self, uint32_t* genOut) {
  if (g_signal == 0) return -ENOTSUP;
  if (tid <= 0) return -ESRCH;
  // A thread cannot wait on itself while it is parked inside its own handler.
  if (tid == self) return -EDEADLK;
  if (findParked(tid, self)) return kAlreadyParked;
  // No kParked slot exists at this point, so this call only frees an expired park of tid by this
  // capturer and lowers g_parked.
  ThreadParker::release(tid);  // forget a park of this thread that expired
  Slot* slot = nullptr;
  uint32_t index = 0;
  for (; index < kSlotCount; ++index) {
    bool expected = false;
    if (g_slots[index].taken.compare_exchange_strong(expected, true)) {
      slot = &g_slots[index];
      break;
    }
  }
  // All 64 slots are taken.
  if (!slot) return -EBUSY;
  // The generation starts at 1 and is masked, so it wraps after 2^29 parks.
  const uint32_t gen = (g_generation.fetch_add(1) + 1) & kGenerationMask;
  slot->target.store(tid, std::memory_order_release);
  slot->capturer.store(self, std::memory_order_release);
  // target and capturer are stored before the word is published, so a handler that sees kRequested
  // also sees them.
  slot->word.store(makeWord(gen, kRequested), std::memory_order_release);

  siginfo_t info;
  memset(&info, 0, sizeof(info));
  info.si_signo = g_signal;
  info.si_code = SI_QUEUE;
  info.si_pid = getpid();
  info.si_uid = getuid();
  // For example, generation 5 in slot 3 gives 0x503.
  info.si_value.sival_ptr = reinterpret_cast<void*>((static_cast<uint64_t>(gen) << 8) | index);
  // rt_tgsigqueueinfo sends the info as given, including si_pid, which the handler checks. On
  // failure, for example ESRCH for a gone thread, the slot is undone.
  if (syscall(SYS_rt_tgsigqueueinfo, getpid(), tid, g_signal, &info) != 0) {
    const int err = errno;
    slot->word.store(makeWord(gen, kFree), std::memory_order_release);
    freeSlot(*slot);
    return -err;
  }
  *genOut = gen;
  return static_cast<int>(index);
}

// Waits until the thread of the slot parked, refused or the deadline passed.
int finishPark(int index, uint32_t gen, std::chrono::steady_clock::time_point deadline) {
  Slot* slot = &g_slots[index];
  for (;;) {
    uint32_t word = slot->word.load(std::memory_order_acquire);
    const Phase phase = phaseOf(word);
    if (phase == kParked) {
      g_parked.fetch_add(1);
      return 0;
    }
    if (phase == kRefused) {
      slot->word.store(makeWord(gen, kFree), std::memory_order_release);
      freeSlot(*slot);
      return EDEADLK;
    }
    const auto now = std::chrono::steady_clock::now();
    // The deadline applies only while the handler has not started. If the swap to kAbandoned
    // fails, the handler just moved on, and the loop reads its new phase.
    if (phase == kRequested && now >= deadline) {
      if (slot->word.compare_exchange_strong(word, makeWord(gen, kAbandoned))) {
        freeSlot(*slot);
        return ETIMEDOUT;
      }
      continue;
    }
    // While the handler copies, wait for it without a deadline: it is running.
    const auto left = phase == kCopying ? std::chrono::nanoseconds(std::chrono::milliseconds(1))
                                        : std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    timespec ts;
    const long long ns = left.count();
    ts.tv_sec = ns / 1000000000LL;
    ts.tv_nsec = ns % 1000000000LL;
    futexWait(&slot->word, word, &ts);
  }
}

}  // namespace

// The deadline is fixed before signalling. A park this caller already holds counts as success
// without a new signal.
int ThreadParker::park(pid_t tid, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  uint32_t gen = 0;
  const int index = beginPark(tid, currentTid(), &gen);
  if (index < 0) return -index;
  if (index == kAlreadyParked) return 0;
  return finishPark(index, gen, deadline);
}

// All batches share one deadline, so later waits get what time is left. results must hold count
// entries.
int ThreadParker::parkMany(const pid_t* tids, int count, int timeoutMs, int* results) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const pid_t self = currentTid();
  int indexes[kSlotCount];
  uint32_t gens[kSlotCount];
  int parked = 0;
  for (int start = 0; start < count; start += kSlotCount) {
    const int n = count - start < kSlotCount ? count - start : kSlotCount;
    // All signals go out first, so the threads answer in parallel.
    for (int i = 0; i < n; ++i) indexes[i] = beginPark(tids[start + i], self, &gens[i]);
    for (int i = 0; i < n; ++i) {
      int result;
      if (indexes[i] < 0)
        result = -indexes[i];
      else if (indexes[i] == kAlreadyParked)
        result = 0;
      else
        result = finishPark(indexes[i], gens[i], deadline);
      results[start + i] = result;
      if (result == 0) ++parked;
    }
  }
  return parked;
}

// Only the thread that parked tid can release it.
int ThreadParker::release(pid_t tid) {
  Slot* slot = findParked(tid, currentTid(), true);
  if (!slot) return ESRCH;
  uint32_t word = slot->word.load(std::memory_order_acquire);
  const uint32_t gen = word >> 3;
  // A failed swap means the handler marked the park expired in the meantime.
  if (!slot->word.compare_exchange_strong(word, makeWord(gen, kReleased), std::memory_order_acq_rel)) {
    word = slot->word.load(std::memory_order_acquire);  // it expired just now
  }
  // An expired thread has already gone on, but its park is still removed from the count.
  if (phaseOf(word) == kExpired) {
    freeSlot(*slot);
    g_parked.fetch_sub(1);
    return ETIMEDOUT;
  }
  // The wake lets the handler's futex wait return and see kReleased.
  futexWakeAll(&slot->word);
  freeSlot(*slot);
  g_parked.fetch_sub(1);
  return 0;
}

// An expired park yields false, because its context may be stale.
bool ThreadParker::parkedContext(pid_t tid, zol_mcontext64* out) {
  Slot* slot = findParked(tid, currentTid());
  if (!slot) return false;
  memcpy(out, &slot->context, sizeof(*out));
  return true;
}

// The release result is ignored. The registers were already copied while the thread was parked.
bool ThreadParker::momentaryContext(pid_t tid, zol_mcontext64* out, int timeoutMs) {
  if (park(tid, timeoutMs) != 0) return false;
  const bool ok = parkedContext(tid, out);
  release(tid);
  return ok;
}

int ThreadParker::parkedCount() { return g_parked.load(); }

// Values of zero or less become 1 ms. A change affects only threads that park afterwards.
void ThreadParker::setMaxParkMilliseconds(int ms) { g_maxParkMs.store(ms > 0 ? ms : 1); }

int ThreadParker::maxParkMilliseconds() { return g_maxParkMs.load(); }

}  // namespace zol
