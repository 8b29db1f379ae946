#include "kivo_log_redactor.h"

#include <cctype>
#include <cstring>

namespace kivo {
namespace {

bool EqualsIgnoreCase(const char* a, size_t n, const char* b) {
  if (std::strlen(b) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

bool ContainsIgnoreCase(const char* a, size_t n, const char* b) {
  const size_t m = std::strlen(b);
  for (size_t i = 0; i + m <= n; ++i) {
    size_t j = 0;
    while (j < m && std::tolower(static_cast<unsigned char>(a[i + j])) == b[j]) ++j;
    if (j == m) return true;
  }
  return false;
}

bool IsSecretKey(const char* key, size_t n) {
  static const char* const kExact[] = {"username", "user_name", "password", "passwd", "pwd",  "credential",
                                       "icepwd",   "ice-pwd",   "ice_pwd",  "ufrag",  "ice-ufrag",
                                       "iceufrag", "fingerprint"};
  for (const char* k : kExact)
    if (EqualsIgnoreCase(key, n, k)) return true;
  return ContainsIgnoreCase(key, n, "token") || ContainsIgnoreCase(key, n, "secret") ||
         ContainsIgnoreCase(key, n, "password");
}

// Masks from `from` up to (not including) the first character that ends a value.
size_t MaskUntil(char* text, size_t length, size_t from, const char* stops) {
  size_t i = from;
  while (i < length && text[i] != '\0' && !std::strchr(stops, text[i])) text[i++] = '*';
  return i;
}

// "key" : "value" → the value's characters become '*'.
void RedactJsonMembers(char* text, size_t length) {
  size_t i = 0;
  while (i < length) {
    if (text[i] != '"') {
      ++i;
      continue;
    }
    size_t keyStart = i + 1;
    size_t keyEnd = keyStart;
    while (keyEnd < length && text[keyEnd] != '"' && text[keyEnd] != '\\' && keyEnd - keyStart < 64) ++keyEnd;
    if (keyEnd >= length || text[keyEnd] != '"') {
      i = keyStart;
      continue;
    }
    size_t j = keyEnd + 1;
    while (j < length && (text[j] == ' ' || text[j] == '\t')) ++j;
    if (j >= length || text[j] != ':') {
      i = keyEnd + 1;
      continue;
    }
    ++j;
    while (j < length && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r')) ++j;
    if (IsSecretKey(text + keyStart, keyEnd - keyStart) && j < length && text[j] == '"') {
      size_t k = j + 1;
      while (k < length && text[k] != '"') {
        if (text[k] == '\\' && k + 1 < length) {
          text[k] = '*';
          ++k;
        }
        text[k++] = '*';
      }
      i = k + 1;
    } else if (IsSecretKey(text + keyStart, keyEnd - keyStart) && j < length && text[j] != '{' && text[j] != '[') {
      i = MaskUntil(text, length, j, ",}] \t\r\n");  // a number or literal as the value
    } else {
      i = keyEnd + 1;
    }
  }
}

// SDP attributes and candidate fields, also when they sit inside an escaped JSON string.
void RedactSdp(char* text, size_t length) {
  struct Marker {
    const char* prefix;
    const char* stops;
  };
  static const Marker kMarkers[] = {
      {"a=ice-pwd:", "\r\n\\\" "},
      {"a=ice-ufrag:", "\r\n\\\" "},
      {"a=fingerprint:", "\r\n\\\""},
      {"ufrag ", "\r\n\\\" "},
      {"pwd ", "\r\n\\\" "},
      // libnice's connectivity-check and relay lines.
      {"username='", "'\r\n"},
      {"password='", "'\r\n"},
      {"user/pass : ", "\r\n"},
      // SRTP master keys as GStreamer prints caps and structures.
      {"srtp-key=(buffer)", ",; \r\n\\\""},
      {"srtp-key=", ",; \r\n\\\""},
      // GStreamer's DTLS elements print the SRTP keying material they export (base64).
      {"received key: ", " \r\n\\\""},
      // DTLS fingerprints outside an a=fingerprint line.
      {"sha-256 ", "\r\n\\\" ;,"},
  };
  for (const Marker& m : kMarkers) {
    const size_t plen = std::strlen(m.prefix);
    size_t i = 0;
    while (i + plen <= length) {
      if (std::memcmp(text + i, m.prefix, plen) == 0) {
        i = MaskUntil(text, length, i + plen, m.stops);
      } else {
        ++i;
      }
    }
  }
}

// "turn://user:password@host" (also turns and stun): the user information becomes '*'.
void RedactUriUserInfo(char* text, size_t length) {
  static const char* const kSchemes[] = {"turn://", "turns://", "stun://", "stuns://"};
  for (const char* scheme : kSchemes) {
    const size_t slen = std::strlen(scheme);
    size_t i = 0;
    while (i + slen <= length) {
      if (std::memcmp(text + i, scheme, slen) != 0) {
        ++i;
        continue;
      }
      const size_t start = i + slen;
      size_t j = start;
      while (j < length && text[j] != '@' && text[j] != '/' && text[j] != ' ' && text[j] != '\n' &&
             text[j] != '\r' && text[j] != '"' && text[j] != '\0')
        ++j;
      if (j < length && text[j] == '@') {
        for (size_t k = start; k < j; ++k) text[k] = '*';
      }
      i = j;
    }
  }
}

}  // namespace

void KivoRedactSecrets(char* text, size_t length) {
  if (!text || length == 0) return;
  RedactJsonMembers(text, length);
  RedactSdp(text, length);
  RedactUriUserInfo(text, length);
}

std::string KivoRedactedCopy(const std::string& text) {
  std::string copy = text;
  KivoRedactSecrets(copy.data(), copy.size());
  return copy;
}

}  // namespace kivo
