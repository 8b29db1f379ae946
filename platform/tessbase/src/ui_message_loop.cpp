// The UI loop: tasks are queued here and run by a receiver object that lives
// on the main thread, woken through the Qt event queue (one wake-up event
// at a time). Delayed tasks wait in a due-time queue served by a Qt timer.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/happens_before.h"
#include "base/message_loop.h"

namespace base {
namespace {

using Clock = std::chrono::steady_clock;

class UIMessageLoop;

const QEvent::Type kWakeUpEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class Receiver : public QObject {
 public:
  explicit Receiver(UIMessageLoop* loop);
  bool event(QEvent* e) override;
  void ArmTimer(Clock::time_point due);

 private:
  UIMessageLoop* loop_;
  QTimer timer_;
};

class UIMessageLoop : public MessageLoop {
 public:
  UIMessageLoop() : thread_id_(std::this_thread::get_id()) {}

  bool PostTask(const tracked_objects::Location&, const Closure& task) override {
    return Post(task, TimeDelta());
  }
  bool PostDelayedTask(const tracked_objects::Location&, const Closure& task,
                       TimeDelta delay) override {
    return Post(task, delay);
  }
  bool BelongsToCurrentThread() const override { return std::this_thread::get_id() == thread_id_; }

  // Main thread: the Qt application object exists (now or from now on).
  void AttachToApplication() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != kWaitingForApp || !QCoreApplication::instance()) return;
    receiver_ = new Receiver(this);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, receiver_,
                     [this] { Quit(); });
    qAddPostRoutine(&UIMessageLoop::OnApplicationDestroyed);
    state_ = kAccepting;
    if (!queue_.empty() || !delayed_.empty()) WakeUpLocked();
  }

  // Main thread, from the receiver.
  void RunPending() {
    Clock::time_point next_due{};
    bool have_next = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wakeup_pending_ = false;
      auto now = Clock::now();
      while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
        queue_.push_back(std::move(delayed_.begin()->second));
        delayed_.erase(delayed_.begin());
      }
      for (auto& t : queue_) ready_.push_back(std::move(t));
      queue_.clear();
      if (!delayed_.empty()) {
        next_due = delayed_.begin()->first.first;
        have_next = true;
      }
    }
    if (have_next && receiver_) receiver_->ArmTimer(next_due);
    // ready_ is touched only on the main thread; a task that runs a nested
    // event loop re-enters here and continues with the same queue, so the
    // order holds.
    while (!ready_.empty()) {
      Closure task = std::move(ready_.front());
      ready_.pop_front();
      task.Run();
    }
  }

  void Quit() {
    std::deque<Closure> dropped;
    std::multimap<std::pair<Clock::time_point, uint64_t>, Closure> dropped_delayed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      state_ = kQuit;
      dropped.swap(queue_);
      dropped_delayed.swap(delayed_);
    }
    ready_.clear();
  }

  static void OnApplicationDestroyed();

 private:
  enum State { kWaitingForApp, kAccepting, kQuit };

  bool Post(const Closure& task, TimeDelta delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == kQuit) return false;
    if (delay > TimeDelta()) {
      auto due = Clock::now() + std::chrono::microseconds(delay.InMicroseconds());
      delayed_.emplace(std::make_pair(due, seq_++), task);
    } else {
      queue_.push_back(task);
    }
    if (state_ == kAccepting) WakeUpLocked();
    return true;
  }

  void WakeUpLocked() {
    if (wakeup_pending_ || !receiver_) return;
    wakeup_pending_ = true;
    auto* wakeup = new QEvent(kWakeUpEvent);
    // Qt frees the event on the main thread after delivering it.
    base::HandOverPosted(wakeup);
    QCoreApplication::postEvent(receiver_, wakeup);
  }

  const std::thread::id thread_id_;
  std::mutex mutex_;
  State state_ = kWaitingForApp;
  bool wakeup_pending_ = false;
  uint64_t seq_ = 0;
  std::deque<Closure> queue_;
  std::multimap<std::pair<Clock::time_point, uint64_t>, Closure> delayed_;
  std::deque<Closure> ready_;  // main thread only
  Receiver* receiver_ = nullptr;

  friend class Receiver;
};

std::mutex g_init_mutex;
std::atomic<UIMessageLoop*> g_ui_loop{nullptr};

Receiver::Receiver(UIMessageLoop* loop) : loop_(loop) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { loop_->RunPending(); });
}

bool Receiver::event(QEvent* e) {
  // Before the event's first read: a wake-up was written on the posting
  // thread (an event of any other kind was never handed over, and marking
  // it orders nothing).
  base::HandOverReceived(e);
  if (e->type() == kWakeUpEvent) {
    loop_->RunPending();
    return true;
  }
  return QObject::event(e);
}

void Receiver::ArmTimer(Clock::time_point due) {
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count() + 1;
  if (wait < 0) wait = 0;
  if (!timer_.isActive() || timer_.remainingTime() > wait) timer_.start(static_cast<int>(wait));
}

void UIMessageLoop::OnApplicationDestroyed() {
  UIMessageLoop* loop = g_ui_loop.load();
  if (!loop) return;
  loop->Quit();
  Receiver* receiver;
  {
    std::lock_guard<std::mutex> lock(loop->mutex_);
    receiver = std::exchange(loop->receiver_, nullptr);
  }
  delete receiver;
}

void AttachPreRoutine() {
  if (UIMessageLoop* loop = g_ui_loop.load()) loop->AttachToApplication();
}

}  // namespace

MessageLoop* InitUIMessageLoop() {
  std::lock_guard<std::mutex> lock(g_init_mutex);
  UIMessageLoop* loop = g_ui_loop.load();
  if (loop) return loop;
  // Deliberately never deleted: late posters from other threads may still
  // hold the pointer while the process ends.
  loop = new UIMessageLoop;
  g_ui_loop.store(loop);
  MessageLoop::SetCurrentForThread(loop);
  if (QCoreApplication::instance())
    loop->AttachToApplication();
  else
    qAddPreRoutine(&AttachPreRoutine);
  return loop;
}

MessageLoop* GetUIMessageLoop() { return g_ui_loop.load(); }

bool IsUIThread() {
  MessageLoop* loop = g_ui_loop.load();
  return loop && loop->BelongsToCurrentThread();
}

bool RunOrPostOnUIThread(const tracked_objects::Location& from_here, const Closure& task) {
  MessageLoop* loop = g_ui_loop.load();
  if (!loop) return false;
  if (loop->BelongsToCurrentThread()) {
    task.Run();
    return true;
  }
  return loop->PostTask(from_here, task);
}

}  // namespace base
