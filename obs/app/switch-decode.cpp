/*
 * Percent-decodes switch values one character at a time; HexValue maps a digit of either case to
 * 0–15, or to -1 for any other character.
 */
#include "switch-decode.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DecodeSwitchValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Two characters must follow the '%': "a%4" gives an empty result.
      if (i + 2 >= value.size()) return std::string();
      int hi = HexValue(value[i + 1]);
      int lo = HexValue(value[i + 2]);
      if (hi < 0 || lo < 0) {
        // For "%zz" the '%' is kept and both letters are copied on later passes.
        out += c;  // not an escape: kept as it is
        continue;
      }
      int byte = hi * 16 + lo;
      if (byte == 0) return std::string();
      out += static_cast<char>(byte);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}
