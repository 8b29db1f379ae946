// Compares, in one run:
//  - post latency to the main thread: tessbase's UI loop (a closure posted
//    from another thread, run inside the Qt event loop) against a plain
//    mutex + condition-variable queue that the main thread waits on;
//  - worker-pool throughput: base::SequencedWorkerPool against a plain pool
//    of threads around one mutex + condition-variable queue.
// Prints the ratio ours / plain for each (time per item; < 1 means faster).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/message_loop.h"
#include "base/sequenced_worker_pool.h"

namespace {

using Clock = std::chrono::steady_clock;

// The plain alternative: one mutex, one condition variable, one deque.
class PlainQueue {
 public:
  // The lock is released before notify_one, so the woken Pop does not wake only to block on a
  // mutex the pusher still holds. One waiter is enough because exactly one item was added.
  void Push(std::function<void()> f) {
    {
      std::lock_guard<std::mutex> lock(m_);
      q_.push_back(std::move(f));
    }
    cv_.notify_one();
  }
  // False once closed and empty.
  bool Pop(std::function<void()>* f) {
    std::unique_lock<std::mutex> lock(m_);
    // The predicate guards against spurious wakeups. After Close, items still queued are handed
    // out first, so Pop returns false only once the queue is both closed and empty.
    cv_.wait(lock, [&] { return closed_ || !q_.empty(); });
    if (q_.empty()) return false;
    *f = std::move(q_.front());
    q_.pop_front();
    return true;
  }
  // notify_all wakes every thread blocked in Pop so each sees closed_. Later Pops on an empty
  // queue return false without waiting.
  void Close() {
    std::lock_guard<std::mutex> lock(m_);
    closed_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  // closed_ and q_ are read and written only under m_.
  bool closed_ = false;
};

// A thread that posts one item each time it is asked to.
class Poster {
 public:
  // thread_ is declared last, and members are initialised in declaration order. So post_, m_, cv_,
  // requests_ and stop_ are ready before Run starts reading them.
  explicit Poster(std::function<void(Clock::time_point)> post)
      : post_(std::move(post)), thread_([this] { Run(); }) {}
  // stop_ wins over pending requests: Run returns at its next wake even if requests_ is above
  // zero, so untaken triggers are dropped.
  ~Poster() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  // Requests are counted, not flagged, so a Trigger that arrives while Run is inside post_ is kept
  // and later yields one more post.
  void Trigger() {
    {
      std::lock_guard<std::mutex> lock(m_);
      ++requests_;
    }
    cv_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || requests_ > 0; });
      if (stop_) return;
      --requests_;
      // The lock is dropped around post_ so Trigger and the destructor never wait on a post. The
      // time stamp is taken just before posting, so the time from Trigger to the poster waking is
      // not counted.
      lock.unlock();
      post_(Clock::now());
      lock.lock();
    }
  }
  std::function<void(Clock::time_point)> post_;
  std::mutex m_;
  std::condition_variable cv_;
  int requests_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

void BM_PostLatency_UILoop(benchmark::State& state) {
  base::MessageLoop* loop = base::InitUIMessageLoop();
  std::atomic<bool> done{false};
  Clock::duration latency{};
  // sent is captured by value so every closure carries its own stamp; done and latency are shared
  // with this frame by reference.
  Poster poster([&](Clock::time_point sent) {
    loop->PostTask(FROM_HERE, base::Closure([&, sent] {
      latency = Clock::now() - sent;
      // done is stored after latency is written, so once the main loop sees done, latency holds
      // this iteration's value.
      done = true;
    }));
  });
  QEventLoop events;
  for (auto _ : state) {
    done = false;
    poster.Trigger();
    while (!done) events.processEvents(QEventLoop::WaitForMoreEvents);
    // With manual time, each iteration counts only the measured latency, e.g. 30 µs is reported as
    // 3e-5 s.
    state.SetIterationTime(std::chrono::duration<double>(latency).count());
  }
}
BENCHMARK(BM_PostLatency_UILoop)->UseManualTime()->MinTime(1.0);

void BM_PostLatency_PlainQueue(benchmark::State& state) {
  PlainQueue queue;
  Clock::duration latency{};
  Poster poster([&](Clock::time_point sent) {
    queue.Push([&, sent] { latency = Clock::now() - sent; });
  });
  std::function<void()> f;
  for (auto _ : state) {
    poster.Trigger();
    // The result of Pop is ignored because this queue is never closed. f then runs on the main
    // thread, like the UI loop's closure.
    queue.Pop(&f);
    f();
    state.SetIterationTime(std::chrono::duration<double>(latency).count());
  }
}
BENCHMARK(BM_PostLatency_PlainQueue)->UseManualTime()->MinTime(1.0);

// Both pool benchmarks use the same thread count, so their times are comparable.
constexpr int kPoolThreads = 4;
constexpr int kBatch = 20000;

void BM_PoolThroughput_SequencedWorkerPool(benchmark::State& state) {
  scoped_refptr<base::SequencedWorkerPool> pool(new base::SequencedWorkerPool(kPoolThreads, "bench"));
  std::atomic<int> left{0};
  std::mutex m;
  std::condition_variable cv;
  for (auto _ : state) {
    left = kBatch;
    for (int i = 0; i < kBatch; ++i) {
      pool->PostWorkerTask(FROM_HERE, base::Closure([&] {
        // Only the closure that brings left to zero notifies. It takes m first, so the waiter is
        // either not yet checking or already asleep, and the wakeup cannot fall between its check
        // and its sleep.
        if (--left == 0) {
          std::lock_guard<std::mutex> lock(m);
          cv.notify_one();
        }
      }));
    }
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return left.load() == 0; });
  }
  // For example, 50 iterations count 50 × 20000 = 1,000,000 items.
  state.SetItemsProcessed(state.iterations() * kBatch);
  // Shutdown runs only after the last batch has fully drained.
  pool->Shutdown();
}
BENCHMARK(BM_PoolThroughput_SequencedWorkerPool)->UseRealTime()->MinTime(1.0);

void BM_PoolThroughput_PlainQueue(benchmark::State& state) {
  PlainQueue queue;
  std::vector<std::thread> workers;
  for (int i = 0; i < kPoolThreads; ++i)
    workers.emplace_back([&] {
      std::function<void()> f;
      while (queue.Pop(&f)) f();
    });
  std::atomic<int> left{0};
  std::mutex m;
  std::condition_variable cv;
  for (auto _ : state) {
    left = kBatch;
    for (int i = 0; i < kBatch; ++i) {
      queue.Push([&] {
        if (--left == 0) {
          std::lock_guard<std::mutex> lock(m);
          cv.notify_one();
        }
      });
    }
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return left.load() == 0; });
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  // Workers leave Pop with false once the queue is closed and empty, so the joins return.
  queue.Close();
  for (auto& w : workers) w.join();
}
BENCHMARK(BM_PoolThroughput_PlainQueue)->UseRealTime()->MinTime(1.0);

// Keeps the time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Only per-iteration runs with at least one iteration are stored; aggregate rows are skipped. A
  // later run with the same function name overwrites the earlier one.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        seconds_[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* what, const std::string& ours, const std::string& plain) const {
    auto a = seconds_.find(ours), b = seconds_.find(plain);
    // A benchmark left out by a filter has no entry, and a zero plain time would divide by zero;
    // in both cases nothing is printed.
    if (a == seconds_.end() || b == seconds_.end() || b->second <= 0) return;
    // For example, ours 12 µs and plain 8 µs print a ratio of 1.50.
    std::printf("%-32s ours %.3f us, plain %.3f us, ratio ours/plain = %.2f\n", what, a->second * 1e6,
                b->second * 1e6, a->second / b->second);
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  // The Qt application object exists before any benchmark runs, so the UI-loop case has an event
  // loop. Initialize strips the benchmark flags out of argc and argv.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  // The names must match function_name exactly, or PrintRatio silently prints nothing.
  reporter.PrintRatio("main-thread post latency:", "BM_PostLatency_UILoop", "BM_PostLatency_PlainQueue");
  reporter.PrintRatio("pool, time per batch of 20000:", "BM_PoolThroughput_SequencedWorkerPool",
                      "BM_PoolThroughput_PlainQueue");
  benchmark::Shutdown();
  return 0;
}
