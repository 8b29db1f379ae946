/*
 * Provides helpers for RTMP push addresses. Join concatenates server and key with exactly one
 * slash between them. HostPort extracts host and port from a URL split by SecretMask::SplitUrl.
 * ServerReachable resolves that host and tries a non-blocking TCP connect to each resolved address
 * in turn. It stops when one succeeds, the shared deadline passes or the abort flag is raised. All
 * state lives in locals, so the functions share nothing.
 */
#include "outputs/stream_url.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "SecretMask.h"

namespace sorvi_plugins {

std::string StreamUrl::Join(const std::string& server, const std::string& key) {
  if (key.empty()) return server;
  std::string s = server;
  while (!s.empty() && s.back() == '/') s.pop_back();
  size_t k = 0;
  while (k < key.size() && key[k] == '/') ++k;
  return s + "/" + key.substr(k);
}

bool StreamUrl::HostPort(const std::string& url, std::string* host, int* port) {
  const SecretMask::UrlParts p = SecretMask::SplitUrl(url);
  std::string scheme = p.scheme;
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  // The scheme is lowered first, so the comparison ignores case. Any other scheme, plain rtmp
  // included, gets port 1935.
  int default_port = scheme == "rtmps://" ? 443 : scheme == "rtmpt://" ? 80 : 1935;
  std::string authority = p.authority;
  size_t at = authority.rfind('@');
  // Credentials before the last '@' are dropped: "u:p@h:1940" leaves "h:1940".
  if (at != std::string::npos) authority = authority.substr(at + 1);
  if (authority.empty()) return false;
  std::string h = authority;
  int pt = default_port;
  // A bracketed IPv6 literal such as "[::1]:1936" gives host "::1" and port 1936. Without a ':'
  // right after ']', the default port stays.
  if (authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    h = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':')
      pt = std::atoi(authority.c_str() + close + 2);
  } else {
    size_t colon = authority.rfind(':');
    if (colon != std::string::npos) {
      h = authority.substr(0, colon);
      // atoi yields 0 for a non-numeric port, and the range check below rejects it.
      pt = std::atoi(authority.c_str() + colon + 1);
    }
  }
  if (h.empty() || pt <= 0 || pt > 65535) return false;
  *host = h;
  *port = pt;
  return true;
}

bool StreamUrl::ServerReachable(const std::string& url, int timeout_ms,
                                const std::atomic<bool>* abort) {
  std::string host;
  int port = 0;
  if (!HostPort(url, &host, &port)) return false;
  struct addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return false;
  // One deadline covers all resolved addresses together, not each one.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool ok = false;
  for (struct addrinfo* ai = list; ai && !ok; ai = ai->ai_next) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    int r = connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (r == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      while (!(abort && *abort)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        struct pollfd pfd = {fd, POLLOUT, 0};
        // Each wait lasts at most 100 ms, so the abort flag is checked at least that often. An
        // EINTR just starts the next round.
        int n = poll(&pfd, 1, int(left < 100 ? left : 100));
        if (n < 0 && errno != EINTR) break;
        if (n > 0) {
          int err = 0;
          socklen_t len = sizeof err;
          // A writable socket only means the connect finished. SO_ERROR tells whether it
          // succeeded.
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
          ok = err == 0;
          break;
        }
      }
    }
    // Every socket is closed whether or not it connected; only the result is kept.
    close(fd);
  }
  freeaddrinfo(list);
  return ok;
}

}  // namespace sorvi_plugins
