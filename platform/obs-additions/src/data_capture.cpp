// Beginning and ending the data capture of our outputs.
//
// libobs tears a capture down on a thread of its own and emits the output's
// "deactivate" signal on that thread just before the thread clears the
// output's active flag, signals the stop as done, clears its running flag
// and returns. It joins the thread only if it still runs when the output
// next begins a capture or is destroyed.
//
// Here each end of a capture is an "ending": a reference to the output and
// the thread, once known. The caller that ends the capture makes the ending
// and queues its join on libobs's destroy queue before libobs starts the
// thread; the thread's "deactivate" hands itself to the oldest ending that
// waits. The queued task joins the thread and drops the reference. While
// the reference is held the output cannot be destroyed, so libobs never
// reaches its own join; and obs_shutdown drains the destroy queue before it
// frees anything. An owner may drop its last reference as soon as the
// output reports its stop: the ending holds the output until the thread was
// joined.
//
// An ending that no thread takes (the capture had ended already) is settled
// without a thread once the output is inactive (a thread takes its ending
// before it clears that flag), or when the next capture begins (libobs lets
// one begin only after the previous thread signalled its stop).
#include "obs-additions-emit.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

struct Ending {
  obs_output_t* output = nullptr;  // a reference
  bool settled = false;            // the thread is known, or known not to come
  bool has_thread = false;
  pthread_t thread{};
};
using EndingPtr = std::shared_ptr<Ending>;

std::mutex g_mutex;
std::condition_variable g_changed;
// Endings that wait for their thread, per output, oldest first.
std::unordered_map<obs_output_t*, std::deque<EndingPtr>> g_waiting;
// Endings not joined yet, per output.
std::unordered_map<obs_output_t*, int> g_unjoined;

// Set while this thread is inside libobs's end of a capture: a "deactivate"
// seen then was emitted on this very thread (libobs could not start its
// own), and there is no thread to join.
thread_local bool t_ending = false;

void SettleWithoutThreadLocked(const EndingPtr& ending) {
  if (ending->settled) return;
  ending->settled = true;
  auto it = g_waiting.find(ending->output);
  if (it == g_waiting.end()) return;
  for (auto e = it->second.begin(); e != it->second.end(); ++e)
    if (*e == ending) {
      it->second.erase(e);
      break;
    }
  if (it->second.empty()) g_waiting.erase(it);
}

void JoinTask(void* param) {
  EndingPtr ending = std::move(*static_cast<EndingPtr*>(param));
  delete static_cast<EndingPtr*>(param);
  obs_output_t* output = ending->output;
  {
    std::unique_lock<std::mutex> lock(g_mutex);
    // The thread's handler settles the ending and wakes this task; the
    // output turning inactive unsettled, which nothing announces, is
    // looked at now and then.
    while (!ending->settled) {
      if (!obs_output_active(output)) {
        SettleWithoutThreadLocked(ending);
        break;
      }
      g_changed.wait_for(lock, std::chrono::milliseconds(10));
    }
  }
  if (ending->has_thread) pthread_join(ending->thread, nullptr);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_unjoined.find(output);
    if (it != g_unjoined.end() && --it->second == 0) g_unjoined.erase(it);
  }
  g_changed.notify_all();
  obs_output_release(output);
}

void ReleaseTask(void* param) { obs_output_release(static_cast<obs_output_t*>(param)); }

// Queues the join of an ending whose reference is held.
void QueueJoin(EndingPtr ending) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_unjoined[ending->output];
    if (!ending->settled) g_waiting[ending->output].push_back(ending);
  }
  obs_queue_task(OBS_TASK_DESTROY, JoinTask, new EndingPtr(std::move(ending)), false);
}

void OnDeactivate(void*, calldata_t* params) {
  if (t_ending) return;
  auto* output = static_cast<obs_output_t*>(calldata_ptr(params, "output"));
  if (!output) return;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_waiting.find(output);
    if (it != g_waiting.end()) {
      EndingPtr ending = it->second.front();
      it->second.pop_front();
      if (it->second.empty()) g_waiting.erase(it);
      ending->thread = pthread_self();
      ending->has_thread = true;
      ending->settled = true;
      g_changed.notify_all();
      return;
    }
  }
  // No ending waits: libobs ended the capture by itself. No reference to be
  // had: the output is being destroyed, and libobs joins the thread if it
  // still runs then.
  obs_output_t* reference = obs_output_get_ref(output);
  if (!reference) return;
  auto ending = std::make_shared<Ending>();
  ending->output = reference;
  ending->thread = pthread_self();
  ending->has_thread = true;
  ending->settled = true;
  QueueJoin(std::move(ending));
}

// Before a capture begins: the previous capture's thread, if any, has
// taken its ending by now, so what still waits gets no thread; then every
// ending of the output is joined (libobs would join a thread that has not
// quite returned yet itself).
void WaitForEndings(obs_output_t* output) {
  std::unique_lock<std::mutex> lock(g_mutex);
  auto it = g_waiting.find(output);
  if (it != g_waiting.end()) {
    std::deque<EndingPtr> stale = it->second;
    for (const EndingPtr& ending : stale) SettleWithoutThreadLocked(ending);
    g_changed.notify_all();
  }
  g_changed.wait(lock, [output] { return g_unjoined.find(output) == g_unjoined.end(); });
}

// Runs libobs's end of a capture. With `hold`, an ending is made first for
// the thread the call may start.
template <typename Call>
void EndCapture(obs_output_t* output, bool hold, Call&& call) {
  if (!output) return;
  if (hold) {
    if (obs_output_t* reference = obs_output_get_ref(output)) {
      auto ending = std::make_shared<Ending>();
      ending->output = reference;
      QueueJoin(std::move(ending));
    }
  }
  const bool outer = t_ending;
  t_ending = true;
  call();
  t_ending = outer;
  g_changed.notify_all();
}

}  // namespace

extern "C" {

bool obs_additions_output_can_begin_data_capture(obs_output_t* output, uint32_t flags) {
  if (!output) return false;
  WaitForEndings(output);
  return obs_output_can_begin_data_capture(output, flags);
}

bool obs_additions_output_begin_data_capture(obs_output_t* output, uint32_t flags) {
  if (!output) return false;
  WaitForEndings(output);
  signal_handler_t* signals = obs_output_get_signal_handler(output);
  signal_handler_disconnect(signals, "deactivate", OnDeactivate, nullptr);
  signal_handler_connect(signals, "deactivate", OnDeactivate, nullptr);
  return obs_output_begin_data_capture(output, flags);
}

void obs_additions_output_end_data_capture(obs_output_t* output) {
  EndCapture(output, true, [output] { obs_output_end_data_capture(output); });
}

// A failure may lead to a reconnect, whose thread (libobs ends the capture
// before reconnecting) finds no ending waiting and makes its own.
void obs_additions_output_signal_stop(obs_output_t* output, int code) {
  EndCapture(output, code == OBS_OUTPUT_SUCCESS, [output, code] { obs_output_signal_stop(output, code); });
}

obs_output_t* obs_additions_output_hold(obs_output_t* output) { return output ? obs_output_get_ref(output) : nullptr; }

void obs_additions_output_drop(obs_output_t* held) {
  if (held) obs_queue_task(OBS_TASK_DESTROY, ReleaseTask, held, false);
}

}  // extern "C"
