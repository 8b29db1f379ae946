/*
 * Encodes bytes to standard padded base64 and decodes it back. Encoding packs each 3 bytes into 24
 * bits and emits four 6-bit alphabet indexes, padding a short tail with '='. Decoding checks the
 * length, each character and the padding, and clears the output on any failure.
 */
#include "base/base64.h"

#include <cstdint>

namespace base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DecodeChar(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(const std::string& input) {
  std::string out;
  // Reserves four characters per started group of three bytes: 5 bytes reserve (7/3)*4 = 8.
  out.reserve((input.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(input.data());
  for (; i + 3 <= input.size(); i += 3) {
    // "Man" (0x4D 0x61 0x6E) gives TWFu.
    uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = input.size() - i;
  // One leftover byte yields two characters and "==", so "M" gives TQ==. Two leftover bytes yield
  // three characters and "=", so "Ma" gives TWE=.
  if (rest == 1) {
    uint32_t v = in[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

bool Base64Encode(const std::string& input, std::string* output) {
  *output = Base64Encode(input);
  return true;
}

bool Base64Decode(const std::string& input, std::string* output) {
  std::string out;
  // A length that is not a multiple of four fails at once, so "TQ=" is rejected.
  if (input.size() % 4 != 0) {
    output->clear();
    return false;
  }
  out.reserve(input.size() / 4 * 3);
  for (size_t i = 0; i < input.size(); i += 4) {
    const bool last = i + 4 == input.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      unsigned char c = static_cast<unsigned char>(input[i + k]);
      // '=' counts as padding only in positions 2 and 3 of the last group. Anywhere else
      // DecodeChar rejects it.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      // Once padding has begun, a later data character fails, so "TQ=A" is rejected.
      if (pad > 0) {  // data after padding
        output->clear();
        return false;
      }
      v[k] = DecodeChar(c);
      if (v[k] < 0) {
        output->clear();
        return false;
      }
    }
    uint32_t bits = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    // Bits that padding leaves over are ignored, as most decoders do.
    out += static_cast<char>((bits >> 16) & 0xFF);
    if (pad < 2) out += static_cast<char>((bits >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(bits & 0xFF);
  }
  *output = std::move(out);
  return true;
}

}  // namespace base
