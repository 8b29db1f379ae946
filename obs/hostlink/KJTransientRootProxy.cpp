/*
 * Sends one-way calls to a host server over a Unix-domain stream socket and keeps one connection,
 * opened lazily and dropped on any failure. sendMsgToServer holds the lock, gets a live connection
 * from RealProxyLocked (which reconnects and checks the peer's uid), writes the frame within the
 * request time-out, then waits for a 12-byte acknowledgement within the reply time-out. The
 * helpers in the anonymous namespace wrap poll, send and recv with deadlines and retry on EINTR.
 */
#include "KJTransientRootProxy.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <obs/util/base.h>

#include "HostFrame.h"

namespace {

bool PollFor(int fd, short events, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, events, 0};
    // The wait is recomputed from the deadline on each pass, so an interruption does not restart
    // the full time-out: with 100 ms and an EINTR after 40 ms, the next poll waits about 60 ms; a
    // deadline already past polls with 0.
    const int rc = poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
    if (rc > 0)
      return (p.revents & events) != 0;
    if (rc == 0)
      return false;
    if (errno != EINTR)
      return false;
  }
}

bool WriteAllWithin(int fd, const std::string& bytes, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  size_t off = 0;
  while (off < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE; MSG_DONTWAIT makes
    // a full buffer return EAGAIN, so the wait below stays within the deadline.
    const ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      off += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !PollFor(fd, POLLOUT, left))
        return false;
      continue;
    }
    return false;
  }
  return true;
}

bool ReadExactWithin(int fd, char* out, size_t size, std::chrono::steady_clock::time_point deadline) {
  size_t got = 0;
  while (got < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !PollFor(fd, POLLIN, left))
      return false;
    const ssize_t n = recv(fd, out + got, size - got, MSG_DONTWAIT);
    if (n > 0)
      got += static_cast<size_t>(n);
    else if (n == 0)
      return false;
    else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
      return false;
  }
  return true;
}

// A connection whose peer has closed (or that holds unexpected bytes) is of
// no further use.
bool ConnectionLooksAlive(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  // A zero time-out only looks; a poll error or no pending event leaves the connection treated as
  // alive.
  if (poll(&p, 1, 0) <= 0)
    return true;
  return (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) == 0;
}

}  // namespace

bool UnixPeerRunsAsUid(int fd, uid_t uid) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
    return false;
  return cred.uid == uid;
}

KJTransientRootProxy::KJTransientRootProxy(std::string registered_name, std::chrono::milliseconds request_timeout,
                                           std::chrono::milliseconds reply_timeout)
    : registered_name_(std::move(registered_name)), request_timeout_(request_timeout), reply_timeout_(reply_timeout) {}

KJTransientRootProxy::~KJTransientRootProxy() { releaseRealProxy(); }

std::string KJTransientRootProxy::SocketPathForName(const std::string& registered_name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] != '\0')
    return std::string(runtime) + "/" + registered_name;
  // For example, name kj and uid 1000 with no XDG_RUNTIME_DIR give /tmp/kj-1000/kj.
  return "/tmp/" + registered_name + "-" + std::to_string(getuid()) + "/" + registered_name;
}

void KJTransientRootProxy::setRequestTimeout(std::chrono::milliseconds request_timeout,
                                             std::chrono::milliseconds reply_timeout) {
  std::lock_guard<std::mutex> lock(mutex_);
  request_timeout_ = request_timeout;
  reply_timeout_ = reply_timeout;
}

int KJTransientRootProxy::RealProxyLocked() {
  if (fd_ >= 0) {
    if (ConnectionLooksAlive(fd_))
      return fd_;
    ReleaseLocked();  // the server went away between calls
  }
  const std::string path = SocketPathForName(registered_name_);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL copied below, so a path exactly its size is
  // refused.
  if (path.size() >= sizeof(addr.sun_path))
    return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // SOCK_CLOEXEC keeps the descriptor out of programs this process later executes.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    close(fd);
    return -1;
  }
  if (!UnixPeerRunsAsUid(fd, getuid())) {
    blog(LOG_WARNING, "one-way server at %s runs under another user; refused", path.c_str());
    close(fd);
    return -1;
  }
  fd_ = fd;
  return fd_;
}

void KJTransientRootProxy::ReleaseLocked() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

bool KJTransientRootProxy::isConnected() {
  std::lock_guard<std::mutex> lock(mutex_);
  return RealProxyLocked() >= 0;
}

void KJTransientRootProxy::sendMsgToServer(int cmd, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int fd = RealProxyLocked();
  if (fd < 0)
    return;
  const std::string frame = hostlink::EncodeHostFrame(static_cast<uint32_t>(cmd), text);
  if (!WriteAllWithin(fd, frame, request_timeout_)) {
    ReleaseLocked();
    return;
  }
  char ack[hostlink::kFrameHeaderSize];
  // The reply deadline starts only after the whole frame is written, so one call can hold the lock
  // for up to both time-outs.
  const auto deadline = std::chrono::steady_clock::now() + reply_timeout_;
  // The acknowledgement must repeat bytes 0 to 7 of the sent header and carry length 0: a call
  // with a 10-byte payload has length bytes 00 00 00 0A, and its acknowledgement has 00 00 00 00.
  if (!ReadExactWithin(fd, ack, sizeof(ack), deadline) || std::memcmp(ack, frame.data(), 8) != 0 ||
      std::memcmp(ack + 8, "\0\0\0\0", 4) != 0) {
    ReleaseLocked();  // time-out or a broken answer: the message is lost
  }
}

void KJTransientRootProxy::releaseRealProxy() {
  std::lock_guard<std::mutex> lock(mutex_);
  ReleaseLocked();
}
