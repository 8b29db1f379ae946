/*
 * Exercises the UI message loop that runs posted closures on the Qt main thread. It covers
 * one-time initialization and thread identity, exactly-once delivery in posting order from many
 * threads, deferred execution, delayed tasks ordered by due time, the run-inline-or-post helper,
 * and a worker pool thread that has its own current loop. Tests post closures and then pump the Qt
 * loop with RunLoopUntil or RunLoopFor, because nothing posted runs until the loop is spun. The
 * fixture calls InitUIMessageLoop before every test, and the first test checks that repeated calls
 * return the same loop.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/message_loop.h"
#include "base/sequenced_worker_pool.h"
#include "support/test_loop.h"

namespace {

using pellum::test::RunLoopFor;
using pellum::test::RunLoopUntil;

// Compares the calling thread with the thread that owns the Qt application object; it dereferences
// the instance, so a QCoreApplication must exist.
bool OnQtMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

class UIMessageLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { loop_ = base::InitUIMessageLoop(); }
  base::MessageLoop* loop_ = nullptr;
};

TEST_F(UIMessageLoopTest, InitIsIdempotentAndMarksTheMainThread) {
  EXPECT_EQ(loop_, base::InitUIMessageLoop());
  EXPECT_EQ(loop_, base::GetUIMessageLoop());
  EXPECT_EQ(loop_, base::MessageLoop::current());
  EXPECT_TRUE(base::IsUIThread());
  // Both values start opposite to what is expected, so the checks fail if the thread never writes
  // them.
  std::atomic<bool> other_is_ui{true};
  base::MessageLoop* other_current = loop_;
  std::thread([&] {
    other_is_ui = base::IsUIThread();
    other_current = base::MessageLoop::current();
  }).join();
  EXPECT_FALSE(other_is_ui);
  // MessageLoop::current is per thread: a plain std::thread has no loop, so it reads null.
  EXPECT_EQ(nullptr, other_current);
}

// 8 threads x 1000 closures: each runs exactly once, on the main thread, in
// the order its thread posted it.
TEST_F(UIMessageLoopTest, ManyThreadsPostInOrderExactlyOnce) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 1000;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> off_main{0};
  std::atomic<int> ran{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // ASSERT_TRUE inside this lambda returns from the lambda only, which stops that thread's
        // posting at the first refused post.
        ASSERT_TRUE(loop_->PostTask(FROM_HERE, base::Closure([&, t, i] {
          if (!OnQtMainThread()) ++off_main;
          // seen[t] is written without a lock, which holds only while every closure runs on the
          // single main thread; off_main counts any closure that did not.
          seen[t].push_back(i);  // main thread only
          ++ran;
        })));
      }
    });
  }
  for (auto& th : threads) th.join();
  // Waits for 8 x 1000 = 8000 runs, with a 20-second limit for slow machines.
  ASSERT_TRUE(RunLoopUntil([&] { return ran.load() == kThreads * kPerThread; }, std::chrono::seconds(20)));
  RunLoopFor(std::chrono::milliseconds(20));  // nothing runs twice
  EXPECT_EQ(kThreads * kPerThread, ran.load());
  EXPECT_EQ(0, off_main.load());
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(static_cast<size_t>(kPerThread), seen[t].size());
    // Each thread's closures must run in exactly the order it posted them; interleaving between
    // threads is not checked.
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(i, seen[t][i]) << "thread " << t;
  }
}

TEST_F(UIMessageLoopTest, PostedTaskNeverRunsInlineAndWaitsForTheLoop) {
  bool ran = false;
  loop_->PostTask(FROM_HERE, base::Closure([&] { ran = true; }));
  // Checked right after the post: the closure must not run inline, even though the caller is on
  // the loop's own thread.
  EXPECT_FALSE(ran);
  EXPECT_TRUE(RunLoopUntil([&] { return ran; }));
}

TEST_F(UIMessageLoopTest, TaskPostedFromATaskRunsAfterTheQueuedOnes) {
  std::vector<int> order;
  loop_->PostTask(FROM_HERE, base::Closure([&] {
    order.push_back(1);
    // This closure is posted while task 1 runs, after task 2 is already queued, so it lands behind
    // task 2 and the order is 1, 2, 3.
    loop_->PostTask(FROM_HERE, base::Closure([&] { order.push_back(3); }));
  }));
  loop_->PostTask(FROM_HERE, base::Closure([&] { order.push_back(2); }));
  ASSERT_TRUE(RunLoopUntil([&] { return order.size() == 3; }));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
}

TEST_F(UIMessageLoopTest, DelayedTasksRunByDueTimeNotBefore) {
  std::vector<int> order;
  std::vector<std::chrono::milliseconds> waited;
  const auto start = std::chrono::steady_clock::now();
  auto record = [&](int id) {
    return base::Closure([&, id] {
      EXPECT_TRUE(OnQtMainThread());
      order.push_back(id);
      waited.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start));
    });
  };
  // A delay counts from its post, so each is taken from one start: the due
  // times are then 200, 400 and 600 ms after it however late a post comes (a
  // thread's start can take tens of milliseconds on a loaded machine).
  auto after_start = [&](int ms) {
    // Subtracts the time already spent since start, clamped at zero. For example, a post made 30
    // ms after start asks after_start(200) for 170 ms, so the task is still due 200 ms after
    // start.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return base::TimeDelta::FromMilliseconds(std::max<int64_t>(0, ms - elapsed.count()));
  };
  // Posted from another thread too, so the timer is re-armed for a sooner task.
  loop_->PostDelayedTask(FROM_HERE, record(3), after_start(600));
  std::thread([&] { loop_->PostDelayedTask(FROM_HERE, record(1), after_start(200)); }).join();
  loop_->PostDelayedTask(FROM_HERE, record(2), after_start(400));
  ASSERT_TRUE(RunLoopUntil([&] { return order.size() == 3; }));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
  // These are lower bounds only: a task may run late but never before its due time.
  EXPECT_GE(waited[0].count(), 200);
  EXPECT_GE(waited[1].count(), 400);
  EXPECT_GE(waited[2].count(), 600);
}

TEST_F(UIMessageLoopTest, RunOrPostRunsInlineOnlyOnTheMainThread) {
  bool inline_ran = false;
  // Returns true and runs the closure synchronously, because the test body is on the main thread.
  EXPECT_TRUE(base::RunOrPostOnUIThread(FROM_HERE, base::Closure([&] { inline_ran = true; })));
  EXPECT_TRUE(inline_ran);  // already on the main thread: ran at once

  std::atomic<bool> ran{false};
  std::atomic<bool> ran_on_main{false};
  std::thread([&] {
    base::RunOrPostOnUIThread(FROM_HERE, base::Closure([&] {
      ran_on_main = OnQtMainThread();
      ran = true;
    }));
    EXPECT_FALSE(ran.load());  // from elsewhere it is posted, not run
  }).join();
  ASSERT_TRUE(RunLoopUntil([&] { return ran.load(); }));
  EXPECT_TRUE(ran_on_main);
}

TEST_F(UIMessageLoopTest, PoolThreadHasItsOwnCurrentLoop) {
  scoped_refptr<base::SequencedWorkerPool> pool(new base::SequencedWorkerPool(1, "loop_test"));
  std::atomic<bool> second_ran{false};
  std::atomic<bool> second_on_pool{false};
  pool->PostWorkerTask(FROM_HERE, base::Closure([&] {
    base::MessageLoop* current = base::MessageLoop::current();
    ASSERT_NE(nullptr, current);
    EXPECT_NE(base::GetUIMessageLoop(), current);
    EXPECT_TRUE(current->BelongsToCurrentThread());
    // This posts to the pool thread's own current loop, not the UI loop, so the second closure
    // should run back on the pool; RunsTasksOnCurrentThread checks that.
    current->PostTask(FROM_HERE, base::Closure([&] {
      second_on_pool = pool->RunsTasksOnCurrentThread();
      second_ran = true;
    }));
  }));
  ASSERT_TRUE(RunLoopUntil([&] { return second_ran.load(); }));
  EXPECT_TRUE(second_on_pool);
  // Shutdown comes only after the second closure has run, so it does not cut off work still queued
  // on the pool.
  pool->Shutdown();
}

}  // namespace
