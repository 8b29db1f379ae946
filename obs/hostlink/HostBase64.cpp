/*
 * Encodes bytes to padded Base64 and decodes them back. The encoder packs each full group of three
 * bytes into a 24-bit value and emits four 6-bit symbols; a tail of one or two bytes gets "==" or
 * "=". The decoder checks symbols and padding per quartet and builds the output aside, so out is
 * only assigned on success.
 */
#include "HostBase64.h"

#include <cstdint>

namespace hostlink {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string Base64Encode(const std::string& bytes) {
  std::string out;
  // Four characters per started triple: 5 bytes reserve (5+2)/3*4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  // One leftover byte: 'M' (0x4D) gives symbols 19 and 16, so the output is "TQ==".
  if (rest == 1) {
    const uint32_t v = uint8_t(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

bool Base64Decode(const std::string& text, std::string* out) {
  out->clear();
  // Empty text passes and yields empty output.
  if (text.size() % 4 != 0)
    return false;
  std::string result;
  result.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // '=' is accepted only in positions 2 or 3 of the final quartet; once padding starts, any
      // later non-'=' character fails.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else {
        if (pad > 0)
          return false;  // data after padding
        v[k] = Value(c);
        if (v[k] < 0)
          return false;
      }
    }
    const uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    result += static_cast<char>((n >> 16) & 0xff);
    // Two pads keep one byte and one pad keeps two, so "TQ==" decodes to 'M'.
    if (pad < 2)
      result += static_cast<char>((n >> 8) & 0xff);
    if (pad < 1)
      result += static_cast<char>(n & 0xff);
  }
  *out = std::move(result);
  return true;
}

}  // namespace hostlink
