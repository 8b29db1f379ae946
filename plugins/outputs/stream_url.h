// Helpers for RTMP push addresses: joining server and key, and checking that
// the server accepts TCP connections (masking: SecretMask::PushUrl).
// Threads: all functions are reentrant.
#pragma once

#include <atomic>
#include <string>

namespace sorvi_plugins {

class StreamUrl {
 public:
  // server + "/" + key (no doubled slash); the server alone when key is empty.
  static std::string Join(const std::string& server, const std::string& key);
  // Host and port of an rtmp/rtmps/rtmpt URL (default ports 1935/443/80).
  static bool HostPort(const std::string& url, std::string* host, int* port);
  // Whether a TCP connection to the URL's server succeeds within
  // `timeout_ms`; `abort` ends the wait early (result false).
  static bool ServerReachable(const std::string& url, int timeout_ms,
                              const std::atomic<bool>* abort);
};

}  // namespace sorvi_plugins
