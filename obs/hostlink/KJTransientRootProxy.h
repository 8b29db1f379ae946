// Stand-in for the host's one-way server object, found by its registered
// name on this machine. It looks the server up lazily, keeps the connection,
// forgets it when it dies or a call fails, and looks it up again on the next
// call. Thread: any; lookup, calls and forgetting take the proxy's own lock.
//
// Protocol on Linux (one-way host channel):
//  - The server listens on a Unix-domain stream socket named after its
//    registered name, in $XDG_RUNTIME_DIR, or, when that is unset, in the
//    private folder /tmp/<name>-<uid> (mode 0700).
//  - The server must run under our own uid (checked with SO_PEERCRED after
//    connecting); any other peer is refused as "no server".
//  - A call is one host frame (12-byte header: 06 86, two zero bytes,
//    command and payload length in network order; then the UTF-8 payload).
//  - The server acknowledges each call with an empty frame carrying the same
//    header (same command, length 0). The caller waits for it up to the reply
//    time-out; writing is bounded by the request time-out.
//  - A connection may carry any number of calls; either side may close it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include <sys/types.h>

class KJTransientRootProxy {
 public:
  KJTransientRootProxy(std::string registered_name, std::chrono::milliseconds request_timeout,
                       std::chrono::milliseconds reply_timeout);
  ~KJTransientRootProxy();
  KJTransientRootProxy(const KJTransientRootProxy&) = delete;
  KJTransientRootProxy& operator=(const KJTransientRootProxy&) = delete;

  // The socket path for a registered name (the folder is not created here).
  static std::string SocketPathForName(const std::string& registered_name);

  void setRequestTimeout(std::chrono::milliseconds request_timeout, std::chrono::milliseconds reply_timeout);
  // Looks the server up when no connection is known; true when one is.
  bool isConnected();
  // Sends one call and waits for its acknowledgement. A failure drops the
  // connection (the message is lost); the next call looks the server up again.
  void sendMsgToServer(int cmd, const std::string& text);
  void releaseRealProxy();

 private:
  int RealProxyLocked();
  void ReleaseLocked();

  std::string registered_name_;
  std::chrono::milliseconds request_timeout_;
  std::chrono::milliseconds reply_timeout_;
  std::mutex mutex_;
  int fd_ = -1;
};

// True when the peer of the connected Unix socket `fd` runs as `uid`.
bool UnixPeerRunsAsUid(int fd, uid_t uid);
