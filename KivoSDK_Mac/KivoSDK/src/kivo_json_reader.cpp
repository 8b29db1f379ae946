/*
 * Wraps jsoncpp so that signalling text is read without exceptions reaching callers.
 * KivoParseJsonObject parses with a bounded nesting depth and accepts only an object root.
 * KivoJsonMember looks up a key and falls back to a shared null value. The Text, Int and Bool
 * converters map each JSON type to a value, and any unexpected type to empty, 0 or false. The
 * numeric converters clamp or replace out-of-range results.
 */
#include "kivo_json_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace kivo {

bool KivoParseJsonObject(const std::string& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  // The nesting limit makes input that is nested too deeply fail to parse instead of recursing
  // deeply.
  builder["stackLimit"] = 200;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  Json::Value parsed;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors)) return false;
  } catch (const std::exception&) {
    return false;
  }
  if (!parsed.isObject()) return false;
  // root changes only on success; on any failure it is left untouched.
  root.swap(parsed);
  return true;
}

const Json::Value& KivoJsonMember(const Json::Value& v, const char* key) {
  // A static null returned by reference lets callers chain lookups on missing members without
  // copies; it lives for the whole program.
  static const Json::Value kNull;
  if (!v.isObject()) return kNull;
  const Json::Value* found = v.find(key, key + std::char_traits<char>::length(key));
  return found ? *found : kNull;
}

std::string KivoJsonText(const Json::Value& v) {
  switch (v.type()) {
    case Json::stringValue: return v.asString();
    case Json::intValue: return std::to_string(v.asLargestInt());
    case Json::uintValue: return std::to_string(v.asLargestUInt());
    case Json::realValue: return v.asString();
    case Json::booleanValue: return v.asBool() ? "true" : "false";
    default: return std::string();
  }
}

int32_t KivoJsonInt(const Json::Value& v) {
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  switch (v.type()) {
    case Json::intValue: {
      const int64_t x = v.asLargestInt();
      // For example, 5000000000 becomes 2147483647.
      return static_cast<int32_t>(x < kMin ? kMin : x > kMax ? kMax : x);
    }
    case Json::uintValue: {
      const uint64_t x = v.asLargestUInt();
      return static_cast<int32_t>(x > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(x));
    }
    case Json::realValue: {
      const double d = v.asDouble();
      // NaN maps to 0 because converting it to an integer is undefined.
      if (std::isnan(d)) return 0;
      if (d <= static_cast<double>(kMin)) return static_cast<int32_t>(kMin);
      if (d >= static_cast<double>(kMax)) return static_cast<int32_t>(kMax);
      // Truncates toward zero, so -3.7 becomes -3.
      return static_cast<int32_t>(d);
    }
    case Json::booleanValue: return v.asBool() ? 1 : 0;
    case Json::stringValue: return KivoTextToInt(v.asString());
    default: return 0;
  }
}

int32_t KivoTextToInt(const std::string& text) {
  errno = 0;
  // strtoll stops at the first non-digit, so "42abc" gives 42 and "abc" gives 0. Values beyond
  // long long saturate there and are then clamped to int32.
  const long long x = std::strtoll(text.c_str(), nullptr, 10);
  if (x < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (x > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(x);
}

double KivoTextToDouble(const std::string& text) {
  const double d = std::strtod(text.c_str(), nullptr);
  // Infinite or NaN results, such as from "1e999" or "nan", become 0.
  return std::isfinite(d) ? d : 0.0;
}

bool KivoJsonBool(const Json::Value& v) {
  switch (v.type()) {
    case Json::booleanValue: return v.asBool();
    case Json::intValue: return v.asLargestInt() != 0;
    case Json::uintValue: return v.asLargestUInt() != 0;
    case Json::realValue: return v.asDouble() != 0.0;
    case Json::stringValue: {
      const std::string s = v.asString();
      // Only the exact texts count; "TRUE" or "yes" give false.
      return s == "true" || s == "1";
    }
    default: return false;
  }
}

}  // namespace kivo
