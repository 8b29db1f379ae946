#include "SecretMask.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>

#include "stdlocale/narrow_table.h"

namespace {

constexpr char kLogMask[] = "****";
constexpr char kMessageMask[] = "***";

// ---- log lines -------------------------------------------------------------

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
  static const std::regex re(std::string("(\\\\?\"") + kSecretNames + "\\\\?\"\\s*:\\s*\\\\?\")((?:[^\"\\\\]|\\\\[^\"])*)",
                             std::regex::icase);
  return re;
}

const std::regex& Pair() {
  static const std::regex re(std::string("(\\b") + kSecretNames + "\\s*[=:]\\s*)([^&\\s,;\"'}]+)",
                             std::regex::icase);
  return re;
}

// ---- host-link messages ----------------------------------------------------

// JSON keys whose whole string value is secret.
constexpr std::array<const char*, 8> kSecretKeys = {"token", "key", "stream_key", "streamKey",
                                                   "password", "secret", "bearer_token", "auth"};
// JSON keys whose value is a URL that may carry a stream key.
constexpr std::array<const char*, 6> kUrlKeys = {"liveUrl", "pushUrl", "push_url", "rtmp_url", "server", "url"};

template <class List>
bool IsOneOf(const std::string& key, const List& list) {
  return std::any_of(list.begin(), list.end(), [&](const char* k) { return key == k; });
}

// Masks the last path segment and the query of a URL ("rtmp://h/app/KEY?x"
// becomes "rtmp://h/app/***"). Texts without a scheme are left alone.
std::string MaskMessageUrl(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t path = url.find('/', scheme + 3);
  if (path == std::string::npos) {
    const size_t q = url.find('?', scheme + 3);
    return q == std::string::npos ? url : url.substr(0, q + 1) + kMessageMask;
  }
  size_t end = url.find_first_of("?#", path);
  if (end == std::string::npos) end = url.size();
  size_t last = url.rfind('/', end - 1);
  if (last == std::string::npos || last < path || last + 1 >= end) {
    // Nothing after the last slash: only a query can hold a secret.
    return end < url.size() ? url.substr(0, end + 1) + kMessageMask : url;
  }
  return url.substr(0, last + 1) + kMessageMask;
}

std::string MaskMessageValue(const std::string& value, bool secret) {
  if (value.empty()) return value;
  return secret ? std::string(kMessageMask) : MaskMessageUrl(value);
}

// Finds the end of a JSON string body starting at `pos` (just after the
// opening quote); returns the index of the closing quote or npos.
size_t StringEnd(const std::string& s, size_t pos) {
  for (size_t i = pos; i < s.size(); ++i) {
    if (s[i] == '\\')
      ++i;
    else if (s[i] == '"')
      return i;
  }
  return std::string::npos;
}

size_t SkipSpace(const std::string& s, size_t i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

std::string MaskJsonLike(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      out.push_back(text[i++]);
      continue;
    }
    const size_t key_end = StringEnd(text, i + 1);
    if (key_end == std::string::npos) {
      out.append(text, i, std::string::npos);
      break;
    }
    const std::string key = text.substr(i + 1, key_end - i - 1);
    out.append(text, i, key_end - i + 1);
    i = key_end + 1;
    size_t j = SkipSpace(text, i);
    if (j >= text.size() || text[j] != ':') continue;
    j = SkipSpace(text, j + 1);
    if (j >= text.size() || text[j] != '"') continue;
    const size_t value_end = StringEnd(text, j + 1);
    if (value_end == std::string::npos) continue;
    const bool secret = IsOneOf(key, kSecretKeys);
    if (!secret && !IsOneOf(key, kUrlKeys)) continue;
    out.append(text, i, j + 1 - i);
    out.append(MaskMessageValue(text.substr(j + 1, value_end - j - 1), secret));
    out.push_back('"');
    i = value_end + 1;
  }
  return out;
}

// Push URLs written outside JSON strings (plain texts, nested escaped JSON).
std::string MaskBareUrls(const std::string& text) {
  static constexpr std::array<const char*, 4> kSchemes = {"rtmp://", "rtmps://", "srt://", "rtsp://"};
  std::string out = text;
  for (const char* scheme : kSchemes) {
    size_t pos = 0;
    while ((pos = out.find(scheme, pos)) != std::string::npos) {
      size_t end = pos;
      while (end < out.size() && !std::isspace(static_cast<unsigned char>(out[end])) && out[end] != '"' &&
             out[end] != '\\' && out[end] != ',' && out[end] != '}')
        ++end;
      const std::string masked = MaskMessageUrl(out.substr(pos, end - pos));
      out.replace(pos, end - pos, masked);
      pos += masked.size();
    }
  }
  return out;
}

// JSON carried inside a JSON string (the usage records' "arg"): the keys and
// values there stand between escaped quotes.
std::string MaskEscapedJson(const std::string& text) {
  std::string out = text;
  const auto mask_key = [&](const char* key, bool secret) {
    const std::string open = std::string("\\\"") + key + "\\\":";
    size_t pos = 0;
    while ((pos = out.find(open, pos)) != std::string::npos) {
      size_t v = pos + open.size();
      while (v < out.size() && out[v] == ' ') ++v;
      if (out.compare(v, 2, "\\\"") != 0) {
        pos = v;
        continue;
      }
      const size_t start = v + 2;
      const size_t end = out.find("\\\"", start);
      if (end == std::string::npos) break;
      const std::string masked = MaskMessageValue(out.substr(start, end - start), secret);
      out.replace(start, end - start, masked);
      pos = start + masked.size();
    }
  };
  for (const char* key : kSecretKeys) mask_key(key, true);
  for (const char* key : kUrlKeys) mask_key(key, false);
  return out;
}

}  // namespace

SecretMask::UrlParts SecretMask::SplitUrl(const std::string& url) {
  UrlParts p;
  const size_t scheme_end = url.find("://");
  size_t auth_begin = 0;
  if (scheme_end != std::string::npos) {
    p.scheme = url.substr(0, scheme_end + 3);
    auth_begin = scheme_end + 3;
  }
  size_t path_begin = url.find('/', auth_begin);
  const size_t query = url.find_first_of("?#", auth_begin);
  if (query != std::string::npos && (path_begin == std::string::npos || query < path_begin))
    path_begin = std::string::npos;
  const size_t auth_end = path_begin != std::string::npos ? path_begin
                          : query != std::string::npos    ? query
                                                          : url.size();
  p.authority = url.substr(auth_begin, auth_end - auth_begin);
  if (path_begin != std::string::npos)
    p.path = url.substr(path_begin, (query == std::string::npos ? url.size() : query) - path_begin);
  p.has_query = query != std::string::npos;
  return p;
}

std::string SecretMask::PushUrl(const std::string& url) {
  const UrlParts p = SplitUrl(url);
  std::string authority = p.authority;
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = std::string(kLogMask) + "@" + authority.substr(at + 1);
  std::string out = p.scheme + authority;
  if (!p.path.empty()) {
    // Keep the application name (first segment); the rest carries the key.
    const size_t second = p.path.find('/', 1);
    if (second == std::string::npos) {
      out += p.path;
    } else {
      out += p.path.substr(0, second);
      if (second + 1 < p.path.size()) out += std::string("/") + kLogMask;
    }
  }
  if (p.has_query) out += std::string("?") + kLogMask;
  return out;
}

std::string SecretMask::LogPushUrls(const std::string& text) {
  return std::regex_replace(text, RtmpUrl(), std::string("$1") + kLogMask);
}

std::string SecretMask::LogText(const std::string& text) {
  // Cheap pre-check: most lines hold nothing to mask.
  static const std::regex hint("rtmp|key|token|secret|pass|pwd|sign|auth", std::regex::icase);
  if (!std::regex_search(text, hint)) return text;
  std::string out = LogPushUrls(text);
  out = std::regex_replace(out, JsonMember(), std::string("$1") + kLogMask);
  out = std::regex_replace(out, Pair(), std::string("$1") + kLogMask);
  return out;
}

// A push address carried percent-encoded as a page's query parameter
// ("...?pushUrl=rtmp%3A%2F%2Fh%2Fapp%2Fkey&title=..."), as in the QR page
// address the studio asks the host to encode: the whole value is masked.
static std::string MaskPushUrlParameters(const std::string& text) {
  static const std::regex re("([?&]push_?url=)[^&\"\\\\\\s]*", std::regex::icase);
  return std::regex_replace(text, re, std::string("$1") + kMessageMask);
}

std::string SecretMask::MessageText(const std::string& text) {
  if (text.empty()) return text;
  return MaskBareUrls(MaskEscapedJson(MaskJsonLike(MaskPushUrlParameters(text))));
}
