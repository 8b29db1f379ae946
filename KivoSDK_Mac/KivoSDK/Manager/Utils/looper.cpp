/*
 * Runs one thread that serves two queues under one mutex. Posted LooperTask objects are taken
 * first, in FIFO order. Pending messages are kept sorted by due time: timers fire their callback
 * here, and other events go to LooperRegistry for delivery to their handler. Producers append
 * under mutex_ and wake the thread through cond_. The thread drops the lock before running
 * anything, so tasks, callbacks and handlers may post or cancel again. start launches the thread
 * once, stop only clears started_, and the destructor joins the thread, detaches the Looper from
 * the registry and releases tasks that never ran.
 */
#include "looper.h"

#include "kivo_log.h"
#include "kivo_thread_name.h"
#include "looper_registry.h"

namespace kivo {

Looper::Looper(std::string name) : name_(std::move(name)) {}

Looper::~Looper() {
  KLOGI("Now Looper::~Looper()\n");
  stop();
  if (thread_.joinable()) {
    if (isLoopThread())
      thread_.detach();  // destroyed from its own thread: joining would never return
    else
      thread_.join();
  }
  // From here on postMessage returns -2 for this Looper's handlers instead of reaching a destroyed
  // object.
  LooperRegistry::instance().forgetLooper(this);
  std::deque<LooperTask*> tasks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks.swap(tasks_);
    messages_.clear();
  }
  // Released outside the lock and without running, so each queued task is still released exactly
  // once.
  for (LooperTask* t : tasks) t->release();
}

int Looper::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  // launched_ never resets, so a second start, even after stop, does nothing and returns 0.
  if (launched_) return 0;
  launched_ = true;
  started_.store(true);
  thread_ = std::thread([this] { loop(); });
  return 0;
}

int Looper::stop() {
  const bool was = started_.load();
  KLOGI("Now in Looper::stop .started_[%d]", was ? 1 : 0);
  if (was) {
    started_.store(false);
    // Notifying under mutex_ means the loop is either before its started_ check or already
    // waiting, so the wake-up cannot be lost.
    std::lock_guard<std::mutex> lock(mutex_);
    cond_.notify_all();
  }
  return 0;
}

void Looper::enqueue(const Event& event, int64_t delayUs) {
  std::lock_guard<std::mutex> lock(mutex_);
  enqueueLocked(event, delayUs);
}

void Looper::enqueueLocked(const Event& event, int64_t delayUs) {
  if (delayUs < 0) delayUs = 0;
  const Clock::time_point due = Clock::now() + std::chrono::microseconds(delayUs);
  auto it = messages_.begin();
  while (it != messages_.end() && it->due <= due) ++it;
  const bool first = it == messages_.begin();
  messages_.insert(it, Pending{due, event, delayUs});
  // Only a new head can shorten the deadline the loop is waiting for.
  if (first) cond_.notify_all();
}

int32_t Looper::addTimer(int intervalMs, LooperTimerCallback callback, void* arg) {
  std::lock_guard<std::mutex> lock(mutex_);
  Event timer;
  timer.mTimerId = nextTimerId_++;
  timer.mRepeat = true;
  timer.mCallback = callback;
  timer.mCallbackArg = arg;
  // For example, 250 ms becomes 250000 µs, which is also stored as periodUs for re-arming.
  enqueueLocked(timer, static_cast<int64_t>(intervalMs) * 1000);
  return timer.mTimerId;
}

void Looper::cancelTimer(int32_t timerId) {
  if (timerId == -1) return;
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.remove_if([timerId](const Pending& p) { return p.event.mTimerId == timerId; });
  // The loop re-arms a timer after its callback returns; recording the id here stops that re-arm.
  if (firingTimerId_ == timerId) cancelledWhileFiring_.insert(timerId);
}

void Looper::postRunnable(LooperTask* task) {
  if (!task) return;
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(task);
  cond_.notify_all();
}

size_t Looper::pendingMessages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_.size();
}

size_t Looper::pendingTasks() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

void Looper::loop() {
  loopThreadId_.store(std::this_thread::get_id());
  KivoSetCurrentThreadName("com.varidorez.eventloop");
  while (started_.load()) {
    LooperTask* task = nullptr;
    Pending due{};
    bool haveMessage = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!started_.load()) break;
      if (!tasks_.empty()) {
        task = tasks_.front();
        tasks_.pop_front();
      } else if (messages_.empty()) {
        cond_.wait(lock);
        continue;
      } else if (messages_.front().due > Clock::now()) {
        cond_.wait_until(lock, messages_.front().due);
        continue;
      } else {
        due = std::move(messages_.front());
        messages_.pop_front();
        haveMessage = true;
        // Set under the same lock as the pop, so a concurrent cancelTimer sees which timer is
        // firing.
        if (due.event.isTimer()) firingTimerId_ = due.event.mTimerId;
      }
    }
    if (task) {
      // Tasks taken after stop are released without running.
      if (started_.load()) task->run();
      task->release();
      continue;
    }
    if (!haveMessage) continue;
    if (!started_.load()) break;
    if (due.event.isTimer()) {
      if (!due.event.mCallback) {
        std::lock_guard<std::mutex> lock(mutex_);
        firingTimerId_ = -1;
        continue;
      }
      due.event.mCallback(due.event.mTimerId, due.event.mCallbackArg);
      std::lock_guard<std::mutex> lock(mutex_);
      firingTimerId_ = -1;
      const bool cancelled = cancelledWhileFiring_.erase(due.event.mTimerId) != 0;
      // The next due time counts from when the callback finished, not from the previous due time.
      if (due.event.mRepeat && !cancelled) enqueueLocked(due.event, due.periodUs);
    } else {
      LooperRegistry::instance().deliverMessage(due.event);
    }
  }
}

}  // namespace kivo
