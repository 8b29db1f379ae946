#include "kivo_stats_loop.h"

#include "kivo_log.h"
#include "kivo_thread_name.h"

namespace kivo {

KivoStatsLoop::KivoStatsLoop(std::chrono::milliseconds period) : period_(period) {}

KivoStatsLoop::~KivoStatsLoop() {
  stop();
  std::lock_guard<std::mutex> lock(startMutex_);
  if (thread_.joinable()) thread_.join();
}

bool KivoStatsLoop::start(Request request) {
  std::lock_guard<std::mutex> lock(startMutex_);
  if (running_.load()) return false;
  if (thread_.joinable()) thread_.join();  // a loop that ended on its own
  {
    std::lock_guard<std::mutex> w(waitMutex_);
    woken_ = false;
  }
  running_ = true;  // before the thread exists: a stop from now on ends it
  thread_ = std::thread([this, request = std::move(request)] { run(request); });
  return true;
}

void KivoStatsLoop::stop() {
  std::lock_guard<std::mutex> lock(startMutex_);
  if (!running_.load() && !thread_.joinable()) return;
  running_ = false;
  stop_ = true;
  {
    std::lock_guard<std::mutex> w(waitMutex_);
    woken_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void KivoStatsLoop::signalDone() {
  {
    std::lock_guard<std::mutex> lock(doneMutex_);
    done_ = true;
  }
  doneCond_.notify_all();
}

bool KivoStatsLoop::waitDone(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(doneMutex_);
  const bool set = doneCond_.wait_for(lock, timeout, [this] { return done_; });
  done_ = false;
  return set;
}

void KivoStatsLoop::run(Request request) {
  KivoSetCurrentThreadName("kivo_stats_loop");
  KLOGI("[KivoMediaEngine] KivoGetStatsLoop start");
  for (;;) {
    if (stop_.load()) {
      KLOGE("[KivoMediaEngine] KivoGetStatsLoop break, m_getStatsEvent_ is null");
      break;
    }
    {
      std::unique_lock<std::mutex> w(waitMutex_);
      wake_.wait_for(w, period_, [this] { return woken_; });
      woken_ = false;
    }
    ++cycles_;
    if (stop_.load() || !request()) signalDone();
    if (stop_.load()) break;
  }
  running_ = false;
  KLOGI("[KivoMediaEngine] KivoGetStatsLoop stop");
}

}  // namespace kivo
