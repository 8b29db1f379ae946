/*
 * Runs each timer on its own thread, which waits on a condition variable until a deadline or a
 * stop flag and then calls the end callback with whether the deadline won. Every started thread
 * sits in slots_ with its shared State; current_ points at the newest one. Threads are joined
 * outside mutex_: start and cancel collect finished or quickly stoppable threads under the lock
 * and join them after releasing it, so a callback that itself calls start or cancel cannot
 * deadlock on mutex_.
 */
#include "kivo_one_shot_timer.h"

#include "kivo_timing.h"

#include <system_error>

namespace kivo {

KivoOneShotTimer::~KivoOneShotTimer() {
  // Slots are taken out under the lock but signalled and joined after it is released, because a
  // callback still running may call start or cancel, which take mutex_.
  std::vector<Slot> slots;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slots.swap(slots_);
    current_.reset();
  }
  for (auto& s : slots) {
    Signal(s.state);
    if (!s.thread.joinable()) continue;
    // A callback that destroys its own timer would otherwise try to join its own thread, which
    // std::thread rejects.
    if (s.thread.get_id() == std::this_thread::get_id())
      s.thread.detach();
    else
      s.thread.join();
  }
}

bool KivoOneShotTimer::Signal(const std::shared_ptr<State>& state) {
  if (!state) return false;
  std::lock_guard<std::mutex> lock(state->mutex);
  state->stop = true;
  state->cond.notify_all();
  // Reads expired under the same lock the waiting thread uses to write it, so the answer and the
  // stop flag are consistent.
  return !state->expired;
}

void KivoOneShotTimer::stopCurrentLocked(std::vector<std::thread>& toJoin) {
  if (!current_) return;
  // Stopped before its delay passed, the thread only runs its end callback for a stop: waiting
  // for it is safe. One that expired may be reporting into a caller that waits for our caller.
  const bool quick = Signal(current_);
  // quick is false for a timer already past its deadline; the loop is then skipped and its thread
  // stays in slots_ until reapLocked sees it finished.
  for (auto it = slots_.begin(); quick && it != slots_.end(); ++it) {
    if (it->state != current_) continue;
    if (it->thread.get_id() != std::this_thread::get_id()) {
      toJoin.push_back(std::move(it->thread));
      // Erasing invalidates it, so the break right after is required.
      slots_.erase(it);
    }
    break;
  }
}

void KivoOneShotTimer::reapLocked(std::vector<std::thread>& toJoin) {
  for (auto it = slots_.begin(); it != slots_.end();) {
    if (it->state->finished.load() && it->thread.get_id() != std::this_thread::get_id()) {
      toJoin.push_back(std::move(it->thread));
      it = slots_.erase(it);
    } else {
      ++it;
    }
  }
}

bool KivoOneShotTimer::start(std::chrono::milliseconds delay, OnBegin onBegin, OnEnd onEnd) {
  std::vector<std::thread> finished;
  bool ok = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopCurrentLocked(finished);
    current_.reset();
    reapLocked(finished);
    // When the timing settings ask for thread starts to fail, no thread is created and start
    // returns false, with the previous timer already stopped.
    if (KivoGetTiming().failTimerThreadStarts) {
      ok = false;
    } else {
      auto state = std::make_shared<State>();
      // The deadline is fixed before the thread starts, so time spent in onBegin counts toward the
      // delay.
      const auto deadline = std::chrono::steady_clock::now() + delay;
      try {
        std::thread t([state, deadline, onBegin = std::move(onBegin), onEnd = std::move(onEnd)] {
          if (onBegin) onBegin();
          bool expired;
          {
            std::unique_lock<std::mutex> lock(state->mutex);
            // The predicate catches a stop set before the wait began: wait_until returns false
            // only if stop is still unset at the deadline.
            expired = !state->cond.wait_until(lock, deadline, [&] { return state->stop; });
            state->expired = expired;
          }
          if (onEnd) onEnd(expired);
          // Set after onEnd returns, so running() stays true and reapLocked leaves the thread
          // alone while the end callback is still reporting.
          state->finished.store(true);
        });
        slots_.push_back(Slot{state, std::move(t)});
        current_ = state;
      } catch (const std::system_error&) {
        ok = false;
      }
    }
  }
  // Joined after mutex_ is released, since the joined threads' end callbacks may take it.
  for (auto& t : finished) t.join();
  return ok;
}

void KivoOneShotTimer::cancel() {
  std::vector<std::thread> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopCurrentLocked(finished);
    reapLocked(finished);
  }
  for (auto& t : finished) t.join();
}

bool KivoOneShotTimer::running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_ && !current_->finished.load();
}

size_t KivoOneShotTimer::threads() {
  std::lock_guard<std::mutex> lock(mutex_);
  return slots_.size();
}

}  // namespace kivo
