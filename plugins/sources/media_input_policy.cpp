/*
 * Decides whether a URL may be opened as network input by checking its FFmpeg-style scheme, and
 * each '+'-joined part of it, against a fixed list of streaming protocols. MediaUrlScheme extracts
 * and lowercases the scheme; NetworkInputAllowed uses it and, on refusal, writes a reason that
 * names the scheme only when it cannot be part of credentials.
 */
#include "sources/media_input_policy.h"

#include <cctype>
#include <cstring>

namespace sorvi_plugins {

const char kNetworkProtocolWhitelist[] = "rtmp,rtmps,http,https,tcp,tls,crypto,hls";
const char kLocalProtocolWhitelist[] = "file";

namespace {

bool IsAllowedNetworkProtocol(const std::string& name) {
  static const char* const kAllowed[] = {"rtmp", "rtmps", "http", "https", "tcp", "tls", "crypto", "hls"};
  for (const char* a : kAllowed)
    if (name == a) return true;
  return false;
}

}  // namespace

std::string MediaUrlScheme(const std::string& url) {
  const size_t colon = url.find(':');
  // No colon, or a colon at the start such as ':x', leaves no scheme.
  if (colon == std::string::npos || colon == 0) return {};
  std::string scheme;
  scheme.reserve(colon);
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    // A non-scheme character before the colon, as in '/media/a:b.mp4', makes the whole string a
    // plain path.
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    scheme.push_back(char(std::tolower(c)));
  }
  return scheme;
}

bool NetworkInputAllowed(const std::string& url, std::string* reason) {
  if (url.find('\0') != std::string::npos) {
    if (reason) *reason = "embedded NUL";
    return false;
  }
  const std::string scheme = MediaUrlScheme(url);
  if (scheme.empty()) {
    if (reason) *reason = "no protocol (a local path)";
    return false;
  }
  // Nested schemes such as "hls+https" or "crypto+http": every part must be allowed.
  size_t start = 0;
  for (;;) {
    const size_t plus = scheme.find('+', start);
    const std::string part = scheme.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (!IsAllowedNetworkProtocol(part)) {
      if (reason) {
        // Name the protocol only when it cannot be a user name ("user:pass@host").
        static const char* const kLocal[] = {"file", "concat", "concatf", "subfile", "pipe", "data", "fd"};
        bool show = url.compare(scheme.size(), 3, "://") == 0;
        for (const char* l : kLocal) show = show || scheme == l;
        *reason = show ? "protocol '" + scheme + "' is not allowed" : std::string("protocol is not allowed");
      }
      return false;
    }
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  return true;
}

}  // namespace sorvi_plugins
