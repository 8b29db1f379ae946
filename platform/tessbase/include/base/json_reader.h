// Standard JSON (RFC 8259) to a value tree. The whole text must be one value
// (surrounding white space allowed, a leading UTF-8 byte-order mark skipped);
// anything after it is an error. Integers that fit 64 bits stay integers;
// other numbers become doubles. Strings must be valid UTF-8. Nesting deeper
// than 200 levels is refused. Thread-safe (no shared state).
#pragma once

#include <memory>
#include <string>

#include "base/values.h"

namespace base {

enum JSONParserOptions {
  JSON_PARSE_RFC = 0,
  JSON_ALLOW_TRAILING_COMMAS = 1 << 0,
};

class JSONReader {
 public:
  enum JsonParseError {
    JSON_NO_ERROR = 0,
    JSON_INVALID_ESCAPE,
    JSON_SYNTAX_ERROR,
    JSON_UNEXPECTED_TOKEN,
    JSON_TRAILING_COMMA,
    JSON_TOO_MUCH_NESTING,
    JSON_UNEXPECTED_DATA_AFTER_ROOT,
    JSON_UNSUPPORTED_ENCODING,
    JSON_UNQUOTED_DICTIONARY_KEY,
  };
  static constexpr int kStackMaxDepth = 200;

  // Null when the text does not parse.
  static std::unique_ptr<Value> Read(const std::string& json, int options = JSON_PARSE_RFC);
  static std::unique_ptr<Value> ReadAndReturnError(const std::string& json, int options,
                                                   int* error_code_out,
                                                   std::string* error_msg_out);
  static std::string ErrorCodeToString(JsonParseError error_code);
};

}  // namespace base
