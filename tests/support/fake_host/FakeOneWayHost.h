// The host's one-way server for studio tests: a Unix-domain stream socket at
// a given path speaking the host frames; each call is recorded and, by mode,
// acknowledged with an empty frame of the same command. Public operations
// from any thread; one internal thread serves connections.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeHost.h"

namespace pellum::test {

class FakeOneWayHost {
 public:
  enum class Mode { kAcknowledge, kNeverAcknowledge, kCloseAfterEachCall };

  FakeOneWayHost();
  ~FakeOneWayHost();
  FakeOneWayHost(const FakeOneWayHost&) = delete;
  FakeOneWayHost& operator=(const FakeOneWayHost&) = delete;

  // Listens at `socket_path` (its folder is created with mode 0700).
  bool Start(const std::string& socket_path, Mode mode = Mode::kAcknowledge);
  // Stops listening, closes every connection and removes the socket file.
  void Stop();
  void SetMode(Mode mode);

  std::vector<FakeHostFrame> Frames();
  bool WaitForFrames(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  size_t Connections();

 private:
  void Run();

  std::string path_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  Mode mode_ = Mode::kAcknowledge;
  std::vector<FakeHostFrame> frames_;
  size_t connections_ = 0;
};

}  // namespace pellum::test
