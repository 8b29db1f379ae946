/*
 * Tests of the Looper event thread, the registry that routes events to handlers by id, and the
 * looper's timers. Fixture registers a Recorder with a looper and keeps a template Event addressed
 * to that id. postMessage looks the id up and queues the event on the handler's looper with a
 * delay, and the loop thread later calls onEvent. Many tests post before start(), so the queue
 * alone fixes the order before the loop runs; the rest cover tasks, copied parameters, timer
 * cancels, refusals, stopping and handler removal under load.
 */
#include "looper.h"
#include "looper_handler.h"
#include "looper_registry.h"
#include "recording_sinks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace kivo;
using namespace std::chrono_literals;
using kivo::testsupport::RecordingSinks;

namespace {

// Records each event's mWhat and its first string parameter under one mutex, since onEvent runs on
// the loop thread. waitFor blocks until n events have come or the timeout ends. The destructor
// unregisters, so no delivery reaches a destroyed recorder.
class Recorder : public LooperHandler {
 public:
  ~Recorder() override { unregisterFromLooper(); }
  void onEvent(Event& e) override {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(e.mWhat);
    // When getString(-1) returns null, an empty string is recorded instead of reading index 0.
    if (e.mParam.lastIndex() >= 0) texts.push_back(e.mParam.getString(-1) ? e.mParam.getString(0) : "");
    cv.notify_all();
  }
  bool waitFor(size_t n, std::chrono::milliseconds timeout = 2s) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, timeout, [&] { return seen.size() >= n; });
  }
  std::vector<int> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int> seen;
  std::vector<std::string> texts;
};

// A task created with new that deletes itself in release(). The counter, when given, shows how
// many times the looper released it, whether the task ran or was discarded.
class FnTask : public LooperTask {
 public:
  FnTask(std::function<void()> run, std::atomic<int>* released) : run_(std::move(run)), released_(released) {}
  void run() override { run_(); }
  void release() override {
    if (released_) ++*released_;
    delete this;
  }

 private:
  std::function<void()> run_;
  std::atomic<int>* released_;
};

// Members are destroyed in reverse order, so the looper goes before the recorder unregisters.
struct Fixture {
  Fixture() : looper("Event looper thread") {
    id = registerHandler(&looper, &handler);
    templ = Event(0, id);
  }
  Event make(int what) {
    Event e = Event::FromTemplate(templ);
    e.mWhat = what;
    return e;
  }
  Recorder handler;
  Looper looper;
  int32_t id;
  Event templ;
};

// Delays are in microseconds: StopEndsAWaitingLoopQuickly posts 60,000,000 for a minute. The
// earliest due time comes first, and equal due times keep posting order: 2 and 3 at 0, then 4 at
// 10 ms, then 1 at 30 ms.
TEST(KivoLooper, MessagesByDueTimeThenPostingOrder) {
  Fixture f;
  // Posted before start, so the order is decided by the queue alone.
  ASSERT_EQ(postMessage(f.make(1), 30000), 0);
  ASSERT_EQ(postMessage(f.make(2), 0), 0);
  ASSERT_EQ(postMessage(f.make(3), 0), 0);
  ASSERT_EQ(postMessage(f.make(4), 10000), 0);
  f.looper.start();
  ASSERT_TRUE(f.handler.waitFor(4));
  EXPECT_EQ(f.handler.snapshot(), (std::vector<int>{2, 3, 4, 1}));
}

// Runnables posted after the messages still run before them. A null runnable is accepted, and the
// one real task is released exactly once.
TEST(KivoLooper, TasksRunBeforeDueMessages) {
  Fixture f;
  std::vector<std::string> order;
  std::mutex m;
  postMessage(f.make(1));
  postMessage(f.make(2));
  std::atomic<int> released{0};
  f.looper.postRunnable(new FnTask([&] { std::lock_guard<std::mutex> l(m); order.push_back("task"); }, &released));
  f.looper.postRunnable(nullptr);
  f.looper.start();
  ASSERT_TRUE(f.handler.waitFor(2));
  EXPECT_EQ(order, std::vector<std::string>{"task"});
  EXPECT_EQ(released.load(), 1);
  // The task ran before either message: the handler saw both afterwards, in order.
  EXPECT_EQ(f.handler.snapshot(), (std::vector<int>{1, 2}));
}

TEST(KivoLooper, EventParametersSurviveTheQueue) {
  Fixture f;
  {
    std::string caller = "remote-user";
    Event e = f.make(7);
    e.mParam.putString(caller.c_str());
    // dupStrings lets the event own its string, so changing the caller's buffer after posting does
    // not change what the handler reads.
    e.mParam.dupStrings();
    postMessage(e);
    caller.assign("gone-------");
  }
  f.looper.start();
  ASSERT_TRUE(f.handler.waitFor(1));
  std::lock_guard<std::mutex> lock(f.handler.mutex);
  ASSERT_EQ(f.handler.texts.size(), 1u);
  EXPECT_EQ(f.handler.texts[0], "remote-user");
}

struct TimerState {
  Looper* looper = nullptr;
  std::atomic<int> fired{0};
  int cancelAt = 3;
};

// Cancels its own timer from inside the callback on the cancelAt-th firing.
void CancelInCallback(int32_t id, void* arg) {
  auto* st = static_cast<TimerState*>(arg);
  if (++st->fired == st->cancelAt) st->looper->cancelTimer(id);
}

void CountOnly(int32_t, void* arg) { ++static_cast<TimerState*>(arg)->fired; }

// A zero-interval timer keeps repeating until it is cancelled. Ids start at 0 and count up per
// looper. Once the third firing cancels the timer, no run follows and no timer event is left
// queued.
TEST(KivoLooper, IntervalZeroTimerRepeatsUntilCancelledInItsCallback) {
  Fixture f;
  TimerState st;
  st.looper = &f.looper;
  const int32_t id = f.looper.addTimer(0, &CancelInCallback, &st);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(f.looper.addTimer(1000000, &CountOnly, &st), 1);  // ids count up
  f.looper.cancelTimer(1);
  f.looper.start();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (st.fired.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(st.fired.load(), 3);
  // No fourth run comes after the cancel.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(st.fired.load(), 3);
  EXPECT_EQ(f.looper.pendingMessages(), 0u);
}

// A timer cancelled after start, but before it comes due, never calls back.
TEST(KivoLooper, CancelledQueuedTimerNeverFires) {
  Fixture f;
  TimerState st;
  const int32_t id = f.looper.addTimer(20, &CountOnly, &st);
  f.looper.start();
  f.looper.cancelTimer(id);
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(st.fired.load(), 0);
}

// The callback blocks on the loop thread until proceed is set, and the test thread calls
// cancelTimer meanwhile. cancelTimer must return without waiting for the running callback, or
// proceed would never be set. The cancel must also stop the repeat that would follow, so the count
// stays 1.
TEST(KivoLooper, CancelFromAnotherThreadWhileFiringStopsRepeats) {
  Fixture f;
  std::atomic<bool> inCallback{false};
  std::atomic<bool> proceed{false};
  struct Arg {
    std::atomic<bool>* in;
    std::atomic<bool>* go;
    std::atomic<int> count{0};
  } arg{&inCallback, &proceed};
  auto cb = [](int32_t, void* a) {
    auto* p = static_cast<Arg*>(a);
    ++p->count;
    p->in->store(true);
    while (!p->go->load()) std::this_thread::sleep_for(1ms);
  };
  const int32_t id = f.looper.addTimer(0, cb, &arg);
  f.looper.start();
  while (!inCallback.load()) std::this_thread::sleep_for(1ms);
  f.looper.cancelTimer(id);
  proceed = true;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(arg.count.load(), 1);
}

TEST(KivoLooper, RegistryRefusalsAndUnknownTargets) {
  RecordingSinks sinks(0);
  Fixture f;
  const int32_t first = f.id;
  // Registering the same handler twice returns -1, logs once and keeps the first id.
  EXPECT_EQ(registerHandler(&f.looper, &f.handler), -1);
  EXPECT_EQ(f.handler.mHandlerId, first);
  EXPECT_EQ(sinks.linesWith("A handler must only be registered once.").size(), 1u);
  // An id never handed out is refused with -2, and nothing is queued.
  Event e(1, 1 << 30);
  EXPECT_EQ(postMessage(e), -2);
  EXPECT_EQ(sinks.linesWith("failed to post message .Target handler not registered.").size(), 1u);
  EXPECT_EQ(f.looper.pendingMessages(), 0u);
}

// Two refusals: one for a handler whose destructor removed its entry, and one for a live handler
// whose looper is gone.
TEST(KivoLooper, GoneHandlerAndGoneLooperRefusePosts) {
  RecordingSinks sinks(0);
  Event toHandler, toLooper;
  {
    Looper looper("x");
    auto handler = std::make_unique<Recorder>();
    const int32_t id = registerHandler(&looper, handler.get());
    toHandler = Event(1, id);
    handler.reset();  // its destructor removes the registration
    EXPECT_EQ(postMessage(toHandler), -2);
  }
  auto handler = std::make_unique<Recorder>();
  {
    Looper looper("y");
    looper.start();
    toLooper = Event(1, registerHandler(&looper, handler.get()));
  }
  // The first post to the gone looper logs and removes the entry, and the second finds no entry.
  // Together with the first block's refusal, this makes two "not registered" lines.
  EXPECT_EQ(postMessage(toLooper), -2);
  EXPECT_EQ(sinks.linesWith("still registered, but object gone").size(), 1u);
  EXPECT_EQ(postMessage(toLooper), -2);  // the entry was removed by the first refusal
  EXPECT_EQ(sinks.linesWith("Target handler not registered").size(), 2u);
}

// A looper that never started is stopped and then given three tasks; destroying it releases them
// without running them. The stop line appears twice, once from the explicit call and once during
// destruction.
TEST(KivoLooper, StopTwiceAndDestroyWithQueuedTasks) {
  RecordingSinks sinks(0);
  std::atomic<int> released{0};
  std::atomic<int> ran{0};
  {
    Looper looper("z");
    looper.stop();
    for (int i = 0; i < 3; ++i) looper.postRunnable(new FnTask([&] { ++ran; }, &released));
  }
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(released.load(), 3);  // discarded tasks are released, never run
  EXPECT_EQ(sinks.linesWith("Now in Looper::stop .started_[0]").size(), 2u);
  EXPECT_EQ(sinks.linesWith("Now Looper::~Looper()").size(), 1u);
}

TEST(KivoLooper, StopEndsAWaitingLoopQuickly) {
  Fixture f;
  f.looper.start();
  // The message is due in a minute (60,000,000 µs), and stop must wake the loop from that wait.
  postMessage(f.make(1), 60LL * 1000 * 1000);
  const auto t0 = std::chrono::steady_clock::now();
  f.looper.stop();
  // A loop that slept on until its message came due would take a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
}

// Three threads post events and tasks nonstop while the handler is destroyed under them.
// Afterwards its id is gone from the registry.
TEST(KivoLooper, ConcurrentPostersAndHandlerRemoval) {
  auto looper = std::make_unique<Looper>("stress");
  auto handler = std::make_unique<Recorder>();
  const int32_t id = registerHandler(looper.get(), handler.get());
  looper->start();
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  RecordingSinks quiet(60000);  // refused posts after the removal would flood the output
  for (int t = 0; t < 3; ++t)
    posters.emplace_back([&] {
      while (!stop.load()) {
        postMessage(Event(1, id));
        looper->postRunnable(new FnTask([] {}, nullptr));
      }
    });
  std::this_thread::sleep_for(50ms);
  handler.reset();  // waits for a delivery in progress, then later posts are refused
  std::this_thread::sleep_for(20ms);
  stop = true;
  for (auto& th : posters) th.join();
  // The looper is reset only after the posters are joined, so no postRunnable reaches a destroyed
  // looper.
  looper.reset();
  EXPECT_FALSE(LooperRegistry::instance().isRegistered(id));
}

// Calling unregisterFromLooper from inside onEvent on the loop thread must not deadlock, and
// afterwards the id is no longer registered. The handler is declared before the looper, so the
// looper is destroyed first.
TEST(KivoLooper, HandlerMayUnregisterItselfOnTheLoopThread) {
  class SelfRemoving : public LooperHandler {
   public:
    void onEvent(Event&) override {
      unregisterFromLooper();
      done = true;
    }
    std::atomic<bool> done{false};
  } handler;
  Looper looper("self");
  const int32_t id = registerHandler(&looper, &handler);
  looper.start();
  postMessage(Event(1, id));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!handler.done.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(handler.done.load());
  EXPECT_FALSE(LooperRegistry::instance().isRegistered(id));
}

}  // namespace
