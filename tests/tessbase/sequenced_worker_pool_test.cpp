/*
 * Tests SequencedWorkerPool: posting order on a one-thread pool, on-demand thread start up to the
 * maximum, shutdown behaviour, due-time order for delayed tasks, and shutdown on the last release.
 * Shutdown waits for the running task and drops queued and later work. Gate holds tasks until the
 * test opens it, and WaitFor polls a predicate every millisecond up to a deadline, so a test can
 * freeze tasks mid-run and then inspect the pool. The thread-name tests check that names are cut
 * to 15 bytes, both directly and on pool threads.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/platform_thread.h"
#include "base/sequenced_worker_pool.h"

namespace {

using namespace std::chrono_literals;

// A gate that tasks wait on until the test opens it.
class Gate {
 public:
  // The flag is set under the lock before notifying, so a waiter that checks its predicate cannot
  // miss the opening.
  void Open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_);
    // The predicate form rechecks open_ after every wake, so a spurious wakeup is ignored and an
    // Open that came before Wait does not block.
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout = 5000ms) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(SequencedWorkerPoolTest, OneThreadPoolIsStrictlySequential) {
  scoped_refptr<base::SequencedWorkerPool> pool(new base::SequencedWorkerPool(1, "seq"));
  std::atomic<int> concurrent{0}, max_concurrent{0};
  std::vector<int> order;  // only touched by the single pool thread
  std::atomic<int> done{0};
  for (int i = 0; i < 2000; ++i) {
    pool->PostWorkerTask(FROM_HERE, base::Closure([&, i] {
      // concurrent counts tasks running right now, and max_concurrent keeps the highest value
      // seen, so any value above 1 would mean two tasks overlapped.
      int now = ++concurrent;
      int prev = max_concurrent.load();
      // When it fails, compare_exchange_weak reloads prev, so the loop ends once the stored
      // maximum is at least now.
      while (now > prev && !max_concurrent.compare_exchange_weak(prev, now)) {}
      order.push_back(i);
      --concurrent;
      ++done;
    }));
  }
  ASSERT_TRUE(WaitFor([&] { return done.load() == 2000; }));
  pool->Shutdown();
  EXPECT_EQ(1, max_concurrent.load());
  EXPECT_EQ(1u, pool->thread_count());
  // order has no lock. It is read only after all 2000 tasks have finished and the pool has shut
  // down.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(i, order[i]);
}

TEST(SequencedWorkerPoolTest, ThreadsStartOnDemandUpToTheMaximum) {
  scoped_refptr<base::SequencedWorkerPool> pool(new base::SequencedWorkerPool(4, "grow"));
  EXPECT_EQ(0u, pool->thread_count());
  Gate gate;
  std::atomic<int> running{0}, done{0};
  for (int i = 0; i < 10; ++i) {
    pool->PostWorkerTask(FROM_HERE, base::Closure([&] {
      ++running;
      gate.Wait();
      ++done;
    }));
  }
  // Ten tasks block on the gate. With a maximum of four, four start and six stay queued.
  ASSERT_TRUE(WaitFor([&] { return running.load() == 4; }));
  // The pause gives any fifth thread time to start before the counts are checked.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(4, running.load());  // never more than the maximum at once
  EXPECT_EQ(4u, pool->thread_count());
  gate.Open();
  ASSERT_TRUE(WaitFor([&] { return done.load() == 10; }));
  pool->Shutdown();
}

TEST(SequencedWorkerPoolTest, ShutdownLetsTheRunningTaskFinishAndRejectsLaterPosts) {
  scoped_refptr<base::SequencedWorkerPool> pool(new base::SequencedWorkerPool(1, "shut"));
  Gate gate;
  std::atomic<bool> started{false}, finished{false}, queued_ran{false}, late_ran{false};
  pool->PostWorkerTask(FROM_HERE, base::Closure([&] {
    started = true;
    gate.Wait();
    std::this_thread::sleep_for(30ms);
    finished = true;
  }));
  // This task and the delayed one below sit in the queue behind the gated task; shutdown must drop
  // them both.
  pool->PostWorkerTask(FROM_HERE, base::Closure([&] { queued_ran = true; }));
  pool->PostDelayedWorkerTask(FROM_HERE, base::Closure([&] { queued_ran = true; }),
                              base::TimeDelta::FromMilliseconds(1));
  ASSERT_TRUE(WaitFor([&] { return started.load(); }));
  // Shutdown blocks until the gated task ends, so it runs on another thread while the test checks
  // that posting is refused in the meantime.
  auto shutdown = std::async(std::launch::async, [&] { pool->Shutdown(); });
  ASSERT_TRUE(WaitFor([&] { return pool->IsShutdownInProgress(); }));
  EXPECT_FALSE(pool->PostWorkerTask(FROM_HERE, base::Closure([&] { late_ran = true; })));
  // With the gate still shut, Shutdown must not have returned within 20 ms.
  EXPECT_EQ(std::future_status::timeout, shutdown.wait_for(20ms));  // waits for the running task
  gate.Open();
  shutdown.get();
  EXPECT_TRUE(finished.load());  // Shutdown returned only after the task ended
  std::this_thread::sleep_for(20ms);
  // The pause gives any queued task time to run, had shutdown kept it.
  EXPECT_FALSE(queued_ran.load());
  EXPECT_FALSE(late_ran.load());
  EXPECT_FALSE(pool->PostDelayedWorkerTask(FROM_HERE, base::Closure([] {}), base::TimeDelta()));
}

TEST(SequencedWorkerPoolTest, ShutdownFromOwnTaskDoesNotDeadlock) {
  scoped_refptr<base::SequencedWorkerPool> pool(new base::SequencedWorkerPool(2, "self"));
  std::promise<void> done;
  // Shutdown called from a pool thread must return; done being set shows it did not wait on its
  // own thread.
  pool->PostWorkerTask(FROM_HERE, base::Closure([&] {
    pool->Shutdown();
    done.set_value();
  }));
  EXPECT_EQ(std::future_status::ready, done.get_future().wait_for(5s));
}

TEST(SequencedWorkerPoolTest, DelayedTasksRunByDueTimeAndNotBefore) {
  scoped_refptr<base::SequencedWorkerPool> pool(new base::SequencedWorkerPool(1, "delay"));
  struct Case { int id; int delay_ms; };
  // Posted out of order with due times of 0, 20, 20, 50 and 80 ms. Ids 1 and 2 are both due at 20
  // ms and keep their posting order, which gives 0, 1, 2, 3, 4.
  const Case cases[] = {{4, 80}, {1, 20}, {3, 50}, {2, 20}, {0, 0}};
  std::mutex m;
  std::vector<int> order;
  std::vector<int64_t> late_by;  // measured minus asked, ms
  const auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    pool->PostDelayedWorkerTask(FROM_HERE, base::Closure([&, c] {
      auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start).count();
      std::lock_guard<std::mutex> lock(m);
      order.push_back(c.id);
      late_by.push_back(waited - c.delay_ms);
    }), base::TimeDelta::FromMilliseconds(c.delay_ms));
  }
  ASSERT_TRUE(WaitFor([&] { std::lock_guard<std::mutex> l(m); return order.size() == 5; }));
  pool->Shutdown();
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), order);  // equal due times keep posting order
  // start is taken before the first post, so a task that runs exactly when due still measures at
  // least its delay.
  for (auto l : late_by) EXPECT_GE(l, 0);
}

TEST(SequencedWorkerPoolTest, SoonerDelayedTaskWakesAWaitingThread) {
  scoped_refptr<base::SequencedWorkerPool> pool(new base::SequencedWorkerPool(1, "wake"));
  std::atomic<bool> started{false}, late{false}, soon{false};
  // Running one task first ensures the single thread exists and is idle before the delayed tasks
  // are posted.
  pool->PostWorkerTask(FROM_HERE, base::Closure([&] { started = true; }));
  ASSERT_TRUE(WaitFor([&] { return started.load(); }));
  // Due in an hour: a thread that keeps waiting for it never runs the sooner
  // task within the test's time-out.
  pool->PostDelayedWorkerTask(FROM_HERE, base::Closure([&] { late = true; }),
                              base::TimeDelta::FromSeconds(3600));
  std::this_thread::sleep_for(10ms);  // give the thread time to start that wait
  pool->PostDelayedWorkerTask(FROM_HERE, base::Closure([&] { soon = true; }),
                              base::TimeDelta::FromMilliseconds(10));
  // Even a 60 s time-out fails if the thread goes on waiting for the hour-long task instead of
  // waking for the 10 ms one.
  ASSERT_TRUE(WaitFor([&] { return soon.load(); }, 60s));
  EXPECT_FALSE(late.load());
  pool->Shutdown();  // drops the hour's task without waiting for it
  EXPECT_FALSE(late.load());
}

TEST(SequencedWorkerPoolTest, ReleasingTheLastReferenceShutsDown) {
  std::atomic<int> ran{0};
  {
    // There is no explicit Shutdown here: leaving the scope releases the only reference to the
    // pool.
    scoped_refptr<base::SequencedWorkerPool> pool(new base::SequencedWorkerPool(2, "scoped"));
    for (int i = 0; i < 50; ++i) pool->PostWorkerTask(FROM_HERE, base::Closure([&] { ++ran; }));
    // WaitFor's result is ignored; the count is checked after the scope ends.
    WaitFor([&] { return ran.load() == 50; });
  }
  EXPECT_EQ(50, ran.load());
}

TEST(ThreadNameTest, LongNamesAreCutDeliberatelyToTheLinuxLimit) {
  struct Case { std::string asked, expected; };
  // "task_pool_deliver" is 17 bytes and keeps its first 15. The last case is 14 ASCII bytes plus a
  // three-byte character; a cut at 15 would split that character, so it is dropped whole, leaving
  // 14.
  const Case cases[] = {
      {"short", "short"},
      {"exactly15chars_", "exactly15chars_"},
      {"task_pool_deliver", "task_pool_deliv"},
      // a multi-byte character is not split
      {"abcdefghijklmn\xE4\xB8\xAD", "abcdefghijklmn"},
  };
  for (const Case& c : cases) {
    std::string set, got;
    // Each name is set on a fresh thread so the test's own thread keeps its name.
    std::thread([&] {
      set = base::PlatformThread::SetName(c.asked);
      got = base::PlatformThread::GetName();
    }).join();
    EXPECT_EQ(c.expected, set) << c.asked;
    EXPECT_EQ(c.expected, got) << c.asked;
  }
  // MakeName shortens the prefix so that prefix plus suffix fits 15 bytes: 13 plus 2 gives
  // "task_pool_del/1". "worker_pool/8" is 13 bytes in total, so it needs no cut.
  EXPECT_EQ("task_pool_del/1", base::PlatformThread::MakeName("task_pool_deliver", "/1"));
  EXPECT_EQ("worker_pool/8", base::PlatformThread::MakeName("worker_pool", "/8"));
}

TEST(ThreadNameTest, PoolThreadsCarryThePrefixAndIndex) {
  scoped_refptr<base::SequencedWorkerPool> pool(new base::SequencedWorkerPool(1, "task_pool_deliver"));
  std::promise<std::string> name;
  pool->PostWorkerTask(FROM_HERE, base::Closure([&] { name.set_value(base::PlatformThread::GetName()); }));
  // The pool names its first thread with the prefix and "/1", shortened the same way MakeName
  // does.
  EXPECT_EQ("task_pool_del/1", name.get_future().get());
  pool->Shutdown();
}

}  // namespace
