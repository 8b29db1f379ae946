/*
 * Tests task_pool's shared worker pool, its delayed and UI-thread tasks, repeating tasks kept
 * alive by a token, and the single IPC worker. Each test sets up the UI message loop and scales
 * the pool's delays to a tenth, so a 1-second delay waits about 100 ms. TearDown restores the
 * scale to 1.0. Tests pump the loop with RunLoopUntil, which is how they wait for results from
 * pool threads and UI tasks.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "base/message_loop.h"
#include "base/platform_thread.h"
#include "support/test_loop.h"
#include "task_pool.h"

namespace {

using namespace std::chrono_literals;
using pellum::test::RunLoopFor;
using pellum::test::RunLoopUntil;

// A task ran on the Qt main thread when its current QThread is the application object's thread.
bool OnQtMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Delays and intervals below are the studio's own (seconds); the time scale
// runs them at a tenth.
class TaskPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::InitUIMessageLoop();
    task_pool::SetTimeScaleForTesting(0.1);
  }
  void TearDown() override { task_pool::SetTimeScaleForTesting(1.0); }
};

TEST_F(TaskPoolTest, PostTaskRunsOnAWorkerPoolThread) {
  std::atomic<bool> ran{false};
  std::string name;
  task_pool::PostTask(base::Closure([&] {
    name = base::PlatformThread::GetName();
    ran = true;
  }));
  ASSERT_TRUE(RunLoopUntil([&] { return ran.load(); }));
  // rfind with position 0 is a prefix test: the thread name must start with "worker_pool/". The
  // pool is capped at 8 threads.
  EXPECT_EQ(0u, name.rfind("worker_pool/", 0)) << name;
  EXPECT_EQ(8u, task_pool::WorkerPool()->max_threads());
}

TEST_F(TaskPoolTest, WorkerPoolRunsTasksConcurrently) {
  std::atomic<int> running{0}, peak{0}, done{0};
  for (int i = 0; i < 8; ++i) {
    task_pool::PostTask(base::Closure([&] {
      int now = ++running;
      int prev = peak.load();
      // The compare-exchange loop raises peak to now only while now is larger, retrying when
      // another task changed peak in between.
      while (now > prev && !peak.compare_exchange_weak(prev, now)) {}
      std::this_thread::sleep_for(50ms);
      --running;
      ++done;
    }));
  }
  ASSERT_TRUE(RunLoopUntil([&] { return done.load() == 8; }));
  // A peak above 1 means at least two of the eight 50-ms tasks overlapped. The thread count must
  // stay within the cap of 8.
  EXPECT_GT(peak.load(), 1);
  EXPECT_LE(task_pool::WorkerPool()->thread_count(), 8u);
}

TEST_F(TaskPoolTest, DelayedTaskWaitsAtLeastTheScaledDelay) {
  std::atomic<bool> ran{false};
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration waited{};
  task_pool::PostDelayedTask(base::Closure([&] {
    waited = std::chrono::steady_clock::now() - start;
    ran = true;
  }), base::TimeDelta::FromSeconds(1));
  ASSERT_TRUE(RunLoopUntil([&] { return ran.load(); }));
  // A delay of 1 s at scale 0.1 is 100 ms, so the task must not run sooner.
  EXPECT_GE(waited, 100ms);
}

TEST_F(TaskPoolTest, DelayedUITaskRunsLaterOnTheUIThreadNeverInline) {
  bool ran = false;
  bool on_main = false;
  task_pool::PostDelayedUITask(base::Closure([&] {
    on_main = OnQtMainThread();
    ran = true;
  }), base::TimeDelta());
  // ran is read right after posting. Had the zero-delay task run on the calling thread, this would
  // fail.
  EXPECT_FALSE(ran);  // zero delay still goes through the pool
  ASSERT_TRUE(RunLoopUntil([&] { return ran; }));
  EXPECT_TRUE(on_main);

  ran = false;
  const auto start = std::chrono::steady_clock::now();
  task_pool::PostDelayedUITask(base::Closure([&] { ran = true; }), base::TimeDelta::FromSeconds(2));
  ASSERT_TRUE(RunLoopUntil([&] { return ran; }));
  // 2 s at scale 0.1 gives at least 200 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
}

// A 3-s repeating task runs every interval while its token is held, first
// one interval after the call, and stops once the token is released.
TEST_F(TaskPoolTest, RepeatingTaskRunsWhileTheTokenIsHeld) {
  // State is held by shared_ptr and captured by value, so a run still going after the test returns
  // keeps it alive.
  struct State {
    std::mutex m;
    std::vector<std::chrono::milliseconds> at;
  };
  auto state = std::make_shared<State>();
  auto runs = [state] {
    std::lock_guard<std::mutex> lock(state->m);
    return state->at.size();
  };
  const auto start = std::chrono::steady_clock::now();
  task_pool::RepeatToken token = task_pool::PostDelayedTaskEx(base::Closure([state, start] {
    std::lock_guard<std::mutex> lock(state->m);
    state->at.push_back(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
  }), base::TimeDelta::FromSeconds(3));
  ASSERT_NE(nullptr, token);
  ASSERT_TRUE(RunLoopUntil([&] { return runs() >= 2; }));
  token.reset();
  const size_t atRelease = runs();
  // A task due three intervals later: once it has run, the repeating task's
  // next three firings were due too. One run may have been under way as
  // the token went; none starts after.
  auto marker = std::make_shared<std::atomic<bool>>(false);
  task_pool::PostDelayedTask(base::Closure([marker] { *marker = true; }), base::TimeDelta::FromSeconds(9));
  ASSERT_TRUE(RunLoopUntil([&] { return marker->load(); }));
  EXPECT_LE(runs(), atRelease + 1);
  std::lock_guard<std::mutex> lock(state->m);
  // The first run is one scaled interval (3 s to 300 ms) after the call, and the second is two
  // intervals later (600 ms).
  EXPECT_GE(state->at[0].count(), 300);
  EXPECT_GE(state->at[1].count(), 600);
}

TEST_F(TaskPoolTest, TokenReleasedBeforeTheFirstIntervalMeansNoRun) {
  auto runs = std::make_shared<std::atomic<int>>(0);
  // The token is released right away. 300 ms is three scaled 100-ms intervals, and no run may
  // happen in that time.
  auto token = task_pool::PostDelayedTaskEx(base::Closure([runs] { ++*runs; }), base::TimeDelta::FromSeconds(1));
  token.reset();
  RunLoopFor(300ms);
  EXPECT_EQ(0, runs->load());
}

TEST_F(TaskPoolTest, SlowRepeatingCallbackOverlapsWithTheNextRun) {
  // Shared with runs that may still be going when the test ends.
  struct State {
    std::atomic<int> running{0}, peak{0}, runs{0};
    std::mutex m;
    std::set<std::string> threads;
  };
  auto state = std::make_shared<State>();
  auto token = task_pool::PostDelayedTaskEx(base::Closure([state] {
    int now = ++state->running;
    int prev = state->peak.load();
    while (now > prev && !state->peak.compare_exchange_weak(prev, now)) {}
    {
      std::lock_guard<std::mutex> lock(state->m);
      state->threads.insert(base::PlatformThread::GetName());
    }
    int n = ++state->runs;
    // Only the first run sleeps, for 250 ms. Later runs therefore start while it is still going:
    // peak reaches 2 and at least two thread names are recorded.
    if (n == 1) std::this_thread::sleep_for(250ms);  // longer than the 100-ms interval
    --state->running;
  }), base::TimeDelta::FromSeconds(1));
  ASSERT_TRUE(RunLoopUntil([&] { return state->runs.load() >= 3; }));
  token.reset();
  EXPECT_GE(state->peak.load(), 2);
  std::lock_guard<std::mutex> lock(state->m);
  EXPECT_GE(state->threads.size(), 2u);
}

TEST_F(TaskPoolTest, IpcWorkerIsOneThreadInOrder) {
  auto ipc = task_pool::IpcWorker();
  EXPECT_EQ(1u, ipc->max_threads());
  std::vector<int> order;
  std::atomic<int> done{0};
  // order is pushed to without a lock. Only the single IPC thread writes to it, and the check then
  // expects posting order for all 200 tasks.
  for (int i = 0; i < 200; ++i) ipc->PostWorkerTask(FROM_HERE, base::Closure([&, i] {
    order.push_back(i);
    ++done;
  }));
  ASSERT_TRUE(RunLoopUntil([&] { return done.load() == 200; }));
  for (int i = 0; i < 200; ++i) ASSERT_EQ(i, order[i]);
  // Each call to IpcWorker returns the same instance.
  EXPECT_EQ(task_pool::IpcWorker().get(), ipc.get());
}

}  // namespace
