/*
 * Masks secrets with three regex passes that share one list of secret names: push addresses first,
 * then quoted JSON members, then name=value or name: value pairs. Each pass keeps capture group 1
 * and replaces group 2 with kMask. The patterns are function-local statics, built once on first
 * use.
 */
#include "log-mask.h"

#include <regex>

namespace {

const char kMask[] = "****";

// Names whose values are secrets (matched without regard to case).
const char kSecretNames[] =
    "(?:[a-z0-9_\\-]*(?:token|secret|password|passwd)|(?:stream|app|api|private|secret|access)?[_\\-]?key"
    "|pwd|sign|signature|auth|authorization)";

const std::regex& RtmpUrl() {
  // scheme://host[:port]/app/<stream key...>
  static const std::regex re("(rtmps?://[^/\\s\"']+/[^/\\s\"'?]+/)([^\\s\"',;)]+)", std::regex::icase);
  return re;
}

const std::regex& JsonMember() {
  // The optional backslash before each quote also matches members inside escaped JSON text. The
  // value ends at the first unescaped quote, so {"token":"abc"} becomes {"token":"****"}.
  static const std::regex re(std::string("(\\\\?\"") + kSecretNames + "\\\\?\"\\s*:\\s*\\\\?\")((?:[^\"\\\\]|\\\\[^\"])*)",
                             std::regex::icase);
  return re;
}

const std::regex& Pair() {
  static const std::regex re(std::string("(\\b") + kSecretNames + "\\s*[=:]\\s*)([^&\\s,;\"'}]+)",
                             std::regex::icase);
  return re;
}

}  // namespace

std::string MaskPushUrl(const std::string& url) {
  return std::regex_replace(url, RtmpUrl(), std::string("$1") + kMask);
}

std::string MaskSecrets(const std::string& text) {
  // Cheap pre-check: most lines hold nothing to mask.
  static const std::regex hint("rtmp|key|token|secret|pass|pwd|sign|auth", std::regex::icase);
  // Text with none of these words goes back unchanged, and no pass runs.
  if (!std::regex_search(text, hint)) return text;
  std::string out = MaskPushUrl(text);
  out = std::regex_replace(out, JsonMember(), std::string("$1") + kMask);
  out = std::regex_replace(out, Pair(), std::string("$1") + kMask);
  return out;
}
