#include "SecretMask.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace hostlink {

namespace {

constexpr const char* kMask = "***";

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
std::string MaskUrl(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos)
    return url;
  const size_t path = url.find('/', scheme + 3);
  if (path == std::string::npos) {
    const size_t q = url.find('?', scheme + 3);
    return q == std::string::npos ? url : url.substr(0, q + 1) + kMask;
  }
  size_t end = url.find_first_of("?#", path);
  if (end == std::string::npos)
    end = url.size();
  size_t last = url.rfind('/', end - 1);
  if (last == std::string::npos || last < path || last + 1 >= end) {
    // Nothing after the last slash: only a query can hold a secret.
    return end < url.size() ? url.substr(0, end + 1) + kMask : url;
  }
  return url.substr(0, last + 1) + kMask;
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
    size_t j = i;
    while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j])))
      ++j;
    if (j >= text.size() || text[j] != ':')
      continue;
    ++j;
    while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j])))
      ++j;
    if (j >= text.size() || text[j] != '"')
      continue;
    const size_t value_end = StringEnd(text, j + 1);
    if (value_end == std::string::npos)
      continue;
    const bool secret = IsOneOf(key, kSecretKeys);
    const bool url = IsOneOf(key, kUrlKeys);
    if (!secret && !url)
      continue;
    out.append(text, i, j + 1 - i);
    const std::string value = text.substr(j + 1, value_end - j - 1);
    out.append(value.empty() ? value : (secret ? std::string(kMask) : MaskUrl(value)));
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
      const std::string masked = MaskUrl(out.substr(pos, end - pos));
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
      while (v < out.size() && out[v] == ' ')
        ++v;
      if (out.compare(v, 2, "\\\"") != 0) {
        pos = v;
        continue;
      }
      const size_t start = v + 2;
      const size_t end = out.find("\\\"", start);
      if (end == std::string::npos)
        break;
      const std::string value = out.substr(start, end - start);
      const std::string masked = value.empty() ? value : (secret ? std::string(kMask) : MaskUrl(value));
      out.replace(start, end - start, masked);
      pos = start + masked.size();
    }
  };
  for (const char* key : kSecretKeys)
    mask_key(key, true);
  for (const char* key : kUrlKeys)
    mask_key(key, false);
  return out;
}

}  // namespace

std::string MaskSecrets(const std::string& text) {
  if (text.empty())
    return text;
  return MaskBareUrls(MaskEscapedJson(MaskJsonLike(text)));
}

}  // namespace hostlink
