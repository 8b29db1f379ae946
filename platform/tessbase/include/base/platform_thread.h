// Thread helpers.
#pragma once

#include <string>

namespace base {

class PlatformThread {
 public:
  // Linux keeps at most 15 bytes of a thread name: longer names are cut
  // deliberately (at a UTF-8 character boundary). Returns the name set.
  static std::string SetName(const std::string& name);
  static std::string GetName();
  static constexpr size_t kMaxNameLength = 15;
  // `prefix` shortened so that prefix + suffix fits the limit (the suffix,
  // e.g. a thread index, is kept whole).
  static std::string MakeName(const std::string& prefix, const std::string& suffix);
  static void Sleep(long long milliseconds);
};

}  // namespace base
