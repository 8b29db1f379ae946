/*
 * Runs a task loop on one named std::thread over a State shared by the object and the loop. Tasks
 * sit in a multimap keyed by due time; post and postDelayed insert under State's mutex and wake
 * the loop, invoke inserts at the earliest possible time and blocks until the task is done, and
 * stop swaps the State out so that later calls find nothing and are dropped.
 */
#include "kivo_task_thread.h"

#include "kivo_thread_name.h"

namespace kivo {

KivoTaskThread::KivoTaskThread(std::string name) : name_(std::move(name)) {}

KivoTaskThread::~KivoTaskThread() { stop(); }

std::shared_ptr<KivoTaskThread::State> KivoTaskThread::current() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return state_;
}

void KivoTaskThread::start() {
  std::lock_guard<std::mutex> guard(stateMutex_);
  // A second start does nothing; after stop state_ is null, so start builds a fresh State.
  if (state_) return;
  auto state = std::make_shared<State>();
  // id is written under State's mutex, which Run takes before its first task, so a task calling
  // isCurrent sees its own id.
  std::lock_guard<std::mutex> lock(state->mutex);
  thread_ = std::thread(&KivoTaskThread::Run, state, name_);
  state->id = thread_.get_id();
  state_ = state;
}

void KivoTaskThread::stop() {
  std::shared_ptr<State> state;
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(stateMutex_);
    // Moving state_ out first makes concurrent posts and invokes see no state and return.
    state = std::move(state_);
    thread = std::move(thread_);
  }
  if (!state) return;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->stopping = true;
    state->cond.notify_all();
  }
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // the loop ends once the running task returns
  } else {
    thread.join();
  }
}

void KivoTaskThread::post(std::function<void()> task) { postDelayed(std::chrono::milliseconds(0), std::move(task)); }

void KivoTaskThread::postDelayed(std::chrono::milliseconds delay, std::function<void()> task) {
  std::shared_ptr<State> state = current();
  if (!state) return;
  std::lock_guard<std::mutex> lock(state->mutex);
  if (state->stopping) return;
  // Equal due times keep insertion order in a multimap, so post A, postDelayed(50 ms) B, post C
  // runs A, then C, then B.
  state->tasks.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
  state->cond.notify_all();
}

void KivoTaskThread::invoke(const std::function<void()>& task) {
  std::shared_ptr<State> state = current();
  if (!state) return;
  if (isCurrent()) {
    task();
    return;
  }
  auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto finished = std::make_shared<bool>(false);
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->stopping) return;
    // The minimum time point puts the task ahead of everything queued; the finished flag guards
    // the wait below against spurious wakeups.
    state->tasks.emplace(std::chrono::steady_clock::time_point::min(), [&task, done, finished] {
      task();
      std::lock_guard<std::mutex> l(done->first);
      *finished = true;
      done->second.notify_all();
    });
    state->cond.notify_all();
  }
  std::unique_lock<std::mutex> l(done->first);
  done->second.wait(l, [&] { return *finished; });
}

bool KivoTaskThread::isCurrent() const {
  std::shared_ptr<State> state = current();
  if (!state) return false;
  std::lock_guard<std::mutex> lock(state->mutex);
  return state->id == std::this_thread::get_id();
}

void KivoTaskThread::Run(std::shared_ptr<State> state, std::string name) {
  KivoSetCurrentThreadName(name);
  std::unique_lock<std::mutex> lock(state->mutex);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    auto it = state->tasks.begin();
    const bool due = it != state->tasks.end() && it->first <= now;
    // Tasks not yet due when stopping is seen are dropped by the clear after the loop.
    if (state->stopping && !due) break;  // due tasks still run, so a caller in invoke is released
    if (!due) {
      if (it == state->tasks.end())
        state->cond.wait(lock);
      else
        state->cond.wait_until(lock, it->first);
      continue;
    }
    auto task = std::move(it->second);
    state->tasks.erase(it);
    // Unlocked while the task runs so that it can post, or invoke inline, without deadlocking on
    // State's mutex.
    lock.unlock();
    task();
    lock.lock();
  }
  state->tasks.clear();
}

}  // namespace kivo
