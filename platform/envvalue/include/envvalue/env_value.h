// Numbers read from the environment, range-checked. A variable that is not
// set gives no value and no message; one that is set but is not a whole
// number (or a decimal, for ReadEnvDecimal) inside [min, max] is refused:
// no value, and `refused` gets a line naming the variable, the text and the
// accepted range, for the caller's log.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace pellum {

inline std::string EnvRefusal(const char* name, const char* text, const std::string& range) {
  return std::string("ignoring ") + name + "=\"" + text + "\": not a number in " + range;
}

inline std::optional<double> ReadEnvDecimal(const char* name, double min, double max, std::string* refused) {
  const char* text = std::getenv(name);
  if (!text) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(value) || value < min || value > max) {
    if (refused) *refused = EnvRefusal(name, text, "[" + std::to_string(min) + ", " + std::to_string(max) + "]");
    return std::nullopt;
  }
  return value;
}

inline std::optional<long> ReadEnvInteger(const char* name, long min, long max, std::string* refused) {
  const char* text = std::getenv(name);
  if (!text) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || value < min || value > max) {
    if (refused) *refused = EnvRefusal(name, text, "[" + std::to_string(min) + ", " + std::to_string(max) + "]");
    return std::nullopt;
  }
  return value;
}

}  // namespace pellum
