// Value tree to JSON text: compact unless pretty printing is asked for.
// Dictionary keys come out sorted. Doubles keep a fraction (1.0) so they read
// back as doubles, unless OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION is given.
// Non-finite doubles are written as null. Thread-safe.
#pragma once

#include <string>

#include "base/values.h"

namespace base {

class JSONWriter {
 public:
  enum Options {
    OPTIONS_OMIT_BINARY_VALUES = 1 << 0,
    OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION = 1 << 1,
    OPTIONS_PRETTY_PRINT = 1 << 2,
  };

  static bool Write(const Value& node, std::string* json);
  static bool Write(const Value* node, std::string* json);
  static bool WriteWithOptions(const Value& node, int options, std::string* json);
  static bool WriteWithOptions(const Value* node, int options, std::string* json);
};

}  // namespace base
