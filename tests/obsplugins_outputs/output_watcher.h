// Records an output's lifecycle signals for a test and waits for them.
// Threads: the signal handlers run on libobs threads; the waits on the
// test thread. One mutex guards the record.
#pragma once

#include <obs.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace outputs_test {

class OutputWatcher {
 public:
  explicit OutputWatcher(obs_output_t* output);
  ~OutputWatcher();
  OutputWatcher(const OutputWatcher&) = delete;
  OutputWatcher& operator=(const OutputWatcher&) = delete;

  bool WaitStart(std::chrono::milliseconds timeout);
  // Waits for "stop"; its code goes to *code.
  bool WaitStop(std::chrono::milliseconds timeout, int* code);
  bool WaitReconnect(std::chrono::milliseconds timeout, int* timeout_sec);
  bool WaitReconnectSuccess(std::chrono::milliseconds timeout);
  int starts() const;
  int reconnects() const;

 private:
  static void OnStart(void* data, calldata_t* cd);
  static void OnStop(void* data, calldata_t* cd);
  static void OnReconnect(void* data, calldata_t* cd);
  static void OnReconnectSuccess(void* data, calldata_t* cd);
  bool Wait(std::chrono::milliseconds timeout, const std::function<bool()>& done);

  obs_output_t* output_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int starts_ = 0;
  std::vector<int> stop_codes_;
  size_t stops_seen_ = 0;
  std::vector<int> reconnect_timeouts_;
  size_t reconnects_seen_ = 0;
  int reconnect_successes_ = 0;
  int successes_seen_ = 0;
};

}  // namespace outputs_test
