/*
 * Counts an output's start, stop, reconnect and reconnect-success signals. The handlers are hooked
 * up in the constructor and unhooked in the destructor, so the output must still exist when the
 * watcher is destroyed. Each handler records under mutex_ and wakes cv_, and the Wait methods
 * block on cv_ until their condition holds. Stop codes, reconnect timeouts and successes are
 * consumed one per wait, in arrival order, through the *_seen_ counters, while starts are only
 * counted.
 */
#include "output_watcher.h"

#include "support/test_limits.h"

namespace outputs_test {

OutputWatcher::OutputWatcher(obs_output_t* output) : output_(output) {
  signal_handler_t* sh = obs_output_get_signal_handler(output);
  signal_handler_connect(sh, "start", OnStart, this);
  signal_handler_connect(sh, "stop", OnStop, this);
  signal_handler_connect(sh, "reconnect", OnReconnect, this);
  signal_handler_connect(sh, "reconnect_success", OnReconnectSuccess, this);
}

OutputWatcher::~OutputWatcher() {
  signal_handler_t* sh = obs_output_get_signal_handler(output_);
  signal_handler_disconnect(sh, "start", OnStart, this);
  signal_handler_disconnect(sh, "stop", OnStop, this);
  signal_handler_disconnect(sh, "reconnect", OnReconnect, this);
  signal_handler_disconnect(sh, "reconnect_success", OnReconnectSuccess, this);
}

void OutputWatcher::OnStart(void* data, calldata_t*) {
  auto* self = static_cast<OutputWatcher*>(data);
  std::lock_guard<std::mutex> lock(self->mutex_);
  ++self->starts_;
  self->cv_.notify_all();
}

void OutputWatcher::OnStop(void* data, calldata_t* cd) {
  auto* self = static_cast<OutputWatcher*>(data);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->stop_codes_.push_back(int(calldata_int(cd, "code")));
  self->cv_.notify_all();
}

void OutputWatcher::OnReconnect(void* data, calldata_t* cd) {
  auto* self = static_cast<OutputWatcher*>(data);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->reconnect_timeouts_.push_back(int(calldata_int(cd, "timeout_sec")));
  self->cv_.notify_all();
}

void OutputWatcher::OnReconnectSuccess(void* data, calldata_t*) {
  auto* self = static_cast<OutputWatcher*>(data);
  std::lock_guard<std::mutex> lock(self->mutex_);
  ++self->reconnect_successes_;
  self->cv_.notify_all();
}

bool OutputWatcher::Wait(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate form returns true at once when the event arrived before the call, and false only
  // if it still does not hold when the timeout, passed through Scaled, runs out.
  return cv_.wait_for(lock, pellum::test::Scaled(timeout), done);
}

bool OutputWatcher::WaitStart(std::chrono::milliseconds timeout) {
  // Nothing is consumed here: every call after the first start returns true.
  return Wait(timeout, [this] { return starts_ > 0; });
}

bool OutputWatcher::WaitStop(std::chrono::milliseconds timeout, int* code) {
  bool ok = Wait(timeout, [this] { return stop_codes_.size() > stops_seen_; });
  std::lock_guard<std::mutex> lock(mutex_);
  // With two stops recorded, the first call yields stop_codes_[0], the second yields
  // stop_codes_[1], and a third waits for a new stop.
  if (ok) *code = stop_codes_[stops_seen_++];
  return ok;
}

bool OutputWatcher::WaitReconnect(std::chrono::milliseconds timeout, int* timeout_sec) {
  bool ok = Wait(timeout, [this] { return reconnect_timeouts_.size() > reconnects_seen_; });
  std::lock_guard<std::mutex> lock(mutex_);
  if (ok) *timeout_sec = reconnect_timeouts_[reconnects_seen_++];
  return ok;
}

bool OutputWatcher::WaitReconnectSuccess(std::chrono::milliseconds timeout) {
  bool ok = Wait(timeout, [this] { return reconnect_successes_ > successes_seen_; });
  std::lock_guard<std::mutex> lock(mutex_);
  if (ok) ++successes_seen_;
  return ok;
}

int OutputWatcher::starts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return starts_;
}

int OutputWatcher::reconnects() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts every reconnect, including the ones already taken by WaitReconnect.
  return int(reconnect_timeouts_.size());
}

}  // namespace outputs_test
