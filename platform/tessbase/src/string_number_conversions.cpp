/*
 * Converts numbers to and from text. Integer parsing goes through one template that accumulates
 * digits with an overflow check, while doubles go through std::from_chars and std::to_chars.
 * Hexadecimal helpers encode raw bytes or parse an int. Parsers can write the output even when
 * they fail, for example on an overflow clamp or trailing junk, and return true only for a
 * complete, in-range parse.
 */
#include "base/string_number_conversions.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace base {
namespace {

// Accepts an optional sign followed by decimal digits only, with no whitespace. A negative number
// is accumulated downward so the type's minimum fits, e.g. "-2147483648" for int. On overflow the
// value clamps to min or max and the loop keeps consuming digits.
template <typename T>
bool ParseInteger(const std::string& input, T* output) {
  const char* begin = input.data();
  const char* end = begin + input.size();
  const char* p = begin;
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  if (negative && std::is_unsigned_v<T>) return false;
  const char* digits = p;
  T value = 0;
  bool overflow = false;
  for (; p != end && *p >= '0' && *p <= '9'; ++p) {
    int d = *p - '0';
    if (!overflow) {
      if (negative) {
        if (value < (std::numeric_limits<T>::min() + d) / 10) {
          overflow = true;
          value = std::numeric_limits<T>::min();
        } else {
          value = static_cast<T>(value * 10 - d);
        }
      } else {
        // Checks before multiplying. For int at value 214748364, d=8 gives (2147483647-8)/10 =
        // 214748363, so this is overflow. d=7 gives 214748364, so 2147483647 is stored.
        if (value > (std::numeric_limits<T>::max() - d) / 10) {
          overflow = true;
          value = std::numeric_limits<T>::max();
        } else {
          value = static_cast<T>(value * 10 + d);
        }
      }
    }
  }
  if (p == digits) return false;  // no digits: output untouched
  *output = value;
  // Trailing text still writes the parsed prefix, e.g. "12ab" stores 12 and returns false.
  return !overflow && p == end;
}

}  // namespace

std::string IntToString(int value) { return std::to_string(value); }
std::string UintToString(unsigned value) { return std::to_string(value); }
std::string Int64ToString(int64_t value) { return std::to_string(value); }
std::string Uint64ToString(uint64_t value) { return std::to_string(value); }

// NaN and infinities get spelled-out names. Other values use to_chars' shortest round-trip form,
// which fits in 64 bytes.
std::string DoubleToString(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof(buf), value);
  return std::string(buf, r.ptr);
}

bool StringToInt(const std::string& input, int* output) { return ParseInteger(input, output); }
bool StringToUint(const std::string& input, unsigned* output) { return ParseInteger(input, output); }
bool StringToInt64(const std::string& input, int64_t* output) { return ParseInteger(input, output); }
bool StringToUint64(const std::string& input, uint64_t* output) { return ParseInteger(input, output); }
bool StringToSizeT(const std::string& input, size_t* output) { return ParseInteger(input, output); }

bool StringToDouble(const std::string& input, double* output) {
  const char* begin = input.data();
  const char* end = begin + input.size();
  const char* p = begin;
  if (p != end && *p == '+') ++p;  // from_chars takes no '+'
  double value = 0;
  auto r = std::from_chars(p, end, value, std::chars_format::general);
  if (r.ec == std::errc::invalid_argument) return false;
  if (r.ec == std::errc::result_out_of_range) {
    *output = value;
    return false;
  }
  *output = value;
  // Text such as "inf" or "nan" parses but fails the finiteness check, and trailing text also
  // fails. Both cases still store the value.
  return r.ptr == end && std::isfinite(value);
}

std::string HexEncode(const void* bytes, size_t size) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2);
  const auto* b = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

bool HexStringToInt(const std::string& input, int* output) {
  std::string s = input;
  // A bare "0x" is not stripped, so it parses "0" and then fails on the x.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
  if (s.empty()) return false;
  unsigned value = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), value, 16);
  if (r.ec != std::errc() ) return false;
  *output = static_cast<int>(value);
  return r.ptr == s.data() + s.size();
}

}  // namespace base
