// A stand-in for the host application: a TCP server on 127.0.0.1 speaking
// the 12-byte host frames. It records every frame it receives, sends scripted
// notifications and answers requests (payloads {"seq_id","data"}) with reply
// envelopes. Public operations may be called from any thread; one internal
// thread accepts and reads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pellum::test {

struct FakeHostFrame {
  uint32_t command = 0;
  std::string payload;
  std::chrono::steady_clock::time_point received;
};

struct FakeHostReply {
  int code = 0;
  std::string data;
  std::string error;
};

class FakeHost {
 public:
  FakeHost();
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // Listens on 127.0.0.1:port (0 = an ephemeral port). False when the bind fails.
  bool Start(uint16_t port = 0);
  void Stop();
  uint16_t port() const { return port_; }

  bool WaitForClient(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool HasClient();
  // Connections accepted since Start.
  size_t ConnectionCount();
  // Closes the current client connection (the studio sees end of stream).
  void CloseClient();

  // Frames sent by the studio, in arrival order.
  std::vector<FakeHostFrame> Frames();
  size_t FrameCount();
  bool WaitForFrames(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits for the next frame with `command` after the first `skip` such frames.
  std::optional<FakeHostFrame> WaitForCommand(uint32_t command, std::chrono::milliseconds timeout =
                                                                    std::chrono::seconds(5));
  void ClearFrames();
  // Every byte received from the studio, as it came.
  std::string RawBytes();
  // Frames that could not be parsed (bad magic, oversize): should stay 0.
  size_t BadBytes();

  // Sends one frame to the client; false without a client.
  bool SendFrame(uint32_t command, const std::string& payload);
  // Sends raw bytes (garbage, partial frames).
  bool SendRaw(const std::string& bytes);

  // Answers every request with `command` as `reply` builds it from the
  // request's data; the reply goes out under `reply_command`.
  void SetRequestHandler(uint32_t command, uint32_t reply_command,
                         std::function<FakeHostReply(const std::string& data)> reply);

  static std::string EncodeFrame(uint32_t command, const std::string& payload);

 private:
  void Run();
  void HandleFrame(FakeHostFrame frame);

  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int client_fd_ = -1;
  std::vector<int> closed_fds_;  // shut down by CloseClient, closed by the serving thread
  std::mutex write_mutex_;
  std::vector<FakeHostFrame> frames_;
  size_t bad_bytes_ = 0;
  size_t connections_ = 0;
  std::string raw_;
  struct Handler {
    uint32_t reply_command;
    std::function<FakeHostReply(const std::string&)> reply;
  };
  std::map<uint32_t, Handler> handlers_;
};

}  // namespace pellum::test
