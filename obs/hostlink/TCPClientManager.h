// Loopback TCP link to the host. Threads: sendMsg from any thread (one lock
// keeps frames whole); the receive thread connects, reads and cuts frames;
// the receiver's notices run on the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ICustomIPCClientCallback;

class TCPClientManager {
 public:
  struct Options {
    // Tried in order; the link stays on the first that accepts.
    std::vector<uint16_t> ports{1938, 1939};
    ICustomIPCClientCallback* receiver = nullptr;
    // Pause after every receive; bounds inbound bursts.
    std::chrono::milliseconds receive_pause{500};
    // Refuse a listener that belongs to another user.
    bool check_listener_owner = true;
    // The process-wide link's thread is detached: it lives until the process ends.
    bool detach_thread = false;
    // Bound of one blocking send: a host that stops reading can't freeze the
    // caller (the close path sends synchronously on the UI thread).
    std::chrono::milliseconds send_timeout{2000};
  };

  // The process-wide link; the first call creates it and starts connecting.
  static TCPClientManager* shareInstance();
  // Test-only: ports of the process-wide link; call before its first use.
  static void SetDefaultPortsForTesting(std::vector<uint16_t> ports);

  explicit TCPClientManager(Options options);
  // Stops the receive thread of a link that is not the process-wide one.
  ~TCPClientManager();
  TCPClientManager(const TCPClientManager&) = delete;
  TCPClientManager& operator=(const TCPClientManager&) = delete;

  // Starts the receive thread once; later calls do nothing.
  void startServer();
  // True when a socket was open and the frame was written to it.
  bool sendMsg(int cmd, const std::string& msg);
  bool isConnected() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};
