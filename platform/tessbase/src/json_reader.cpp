/*
 * Recursive-descent parser that turns JSON text into a tree of Value objects. Each JSONReader call
 * builds one Parser; ParseRoot skips a byte-order mark, parses one value and rejects anything but
 * whitespace after it. ParseValue dispatches on the first character to the object, list, string,
 * keyword and number routines, which advance the shared cursor p_ and return null on failure. Fail
 * records only the first error with the cursor at that moment, so later failures while unwinding
 * do not overwrite it.
 */
#include "base/json_reader.h"

#include <charconv>
#include <cmath>

namespace base {
namespace {

// Holds a cursor into the caller's string, which must outlive the parser, plus the first error
// seen.
class Parser {
 public:
  Parser(const std::string& text, int options)
      : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()), options_(options) {}

  std::unique_ptr<Value> ParseRoot() {
    // Skips a UTF-8 byte-order mark so its bytes are not read as a token.
    if (end_ - p_ >= 3 && static_cast<unsigned char>(p_[0]) == 0xEF &&
        static_cast<unsigned char>(p_[1]) == 0xBB && static_cast<unsigned char>(p_[2]) == 0xBF)
      p_ += 3;
    auto value = ParseValue(0);
    if (!value) return nullptr;
    SkipWhitespace();
    // For "1 2" the 1 parses, then this fails with the cursor at the "2".
    if (p_ != end_) return Fail(JSONReader::JSON_UNEXPECTED_DATA_AFTER_ROOT);
    return value;
  }

  JSONReader::JsonParseError error() const { return error_; }
  // Counted in bytes from the start of the input, including any skipped byte-order mark.
  size_t error_offset() const { return static_cast<size_t>(error_at_ - begin_); }

 private:
  std::unique_ptr<Value> Fail(JSONReader::JsonParseError e) {
    // Only the first error is kept: callers unwinding through nested containers return null
    // without replacing its code or position.
    if (error_ == JSONReader::JSON_NO_ERROR) {
      error_ = e;
      error_at_ = p_;
    }
    return nullptr;
  }

  void SkipWhitespace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  // Advances only on a full match and does not check what follows, so in "truex" the keyword
  // matches and the caller rejects the x.
  bool Consume(const char* word) {
    const char* q = p_;
    for (; *word; ++word, ++q)
      if (q == end_ || *q != *word) return false;
    p_ = q;
    return true;
  }

  // depth counts enclosing containers; it grows only when an object or list begins.
  std::unique_ptr<Value> ParseValue(int depth) {
    SkipWhitespace();
    if (p_ == end_) return Fail(JSONReader::JSON_SYNTAX_ERROR);
    switch (*p_) {
      case '{': return ParseObject(depth + 1);
      case '[': return ParseList(depth + 1);
      case '"': {
        std::string s;
        if (!ParseString(&s)) return nullptr;
        return std::make_unique<StringValue>(s);
      }
      case 't':
        if (Consume("true")) return std::make_unique<FundamentalValue>(true);
        return Fail(JSONReader::JSON_SYNTAX_ERROR);
      case 'f':
        if (Consume("false")) return std::make_unique<FundamentalValue>(false);
        return Fail(JSONReader::JSON_SYNTAX_ERROR);
      case 'n':
        if (Consume("null")) return Value::CreateNull();
        return Fail(JSONReader::JSON_SYNTAX_ERROR);
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return ParseNumber();
        return Fail(JSONReader::JSON_UNEXPECTED_TOKEN);
    }
  }

  std::unique_ptr<Value> ParseObject(int depth) {
    // Checked before consuming the brace, so excess nesting fails with the cursor at the opening
    // brace.
    if (depth > JSONReader::kStackMaxDepth) return Fail(JSONReader::JSON_TOO_MUCH_NESTING);
    ++p_;  // '{'
    auto dict = std::make_unique<DictionaryValue>();
    SkipWhitespace();
    // An empty object is handled here so the loop's closing-brace test below only sees braces that
    // follow a comma.
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return dict;
    }
    for (;;) {
      SkipWhitespace();
      if (p_ == end_) return Fail(JSONReader::JSON_SYNTAX_ERROR);
      // A brace at the top of the loop means a comma came just before, as in {"a":1,}.
      if (*p_ == '}') {
        if (!(options_ & JSON_ALLOW_TRAILING_COMMAS)) return Fail(JSONReader::JSON_TRAILING_COMMA);
        ++p_;
        return dict;
      }
      // The key is parsed with ParseString, so the same escape and encoding rules apply to keys.
      if (*p_ != '"') return Fail(JSONReader::JSON_UNQUOTED_DICTIONARY_KEY);
      std::string key;
      if (!ParseString(&key)) return nullptr;
      SkipWhitespace();
      if (p_ == end_ || *p_ != ':') return Fail(JSONReader::JSON_SYNTAX_ERROR);
      ++p_;
      auto value = ParseValue(depth);
      if (!value) return nullptr;
      dict->Set(key, std::move(value));  // literal key; a repeated key keeps the last value
      SkipWhitespace();
      if (p_ == end_) return Fail(JSONReader::JSON_SYNTAX_ERROR);
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        return dict;
      }
      return Fail(JSONReader::JSON_SYNTAX_ERROR);
    }
  }

  std::unique_ptr<Value> ParseList(int depth) {
    if (depth > JSONReader::kStackMaxDepth) return Fail(JSONReader::JSON_TOO_MUCH_NESTING);
    ++p_;  // '['
    auto list = std::make_unique<ListValue>();
    SkipWhitespace();
    // An empty list is handled here so the loop below treats a bracket at its top as a trailing
    // comma.
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return list;
    }
    for (;;) {
      SkipWhitespace();
      // As with objects, [1,] fails unless trailing commas are allowed.
      if (p_ != end_ && *p_ == ']') {
        if (!(options_ & JSON_ALLOW_TRAILING_COMMAS)) return Fail(JSONReader::JSON_TRAILING_COMMA);
        ++p_;
        return list;
      }
      auto value = ParseValue(depth);
      if (!value) return nullptr;
      list->Append(std::move(value));
      SkipWhitespace();
      if (p_ == end_) return Fail(JSONReader::JSON_SYNTAX_ERROR);
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        return list;
      }
      return Fail(JSONReader::JSON_SYNTAX_ERROR);
    }
  }

  // Encodes a code point in one to four bytes; e.g. 0xE9 is below 0x800, giving 0xC0|3 = 0xC3 and
  // 0x80|0x29 = 0xA9.
  static void AppendUtf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool ReadHex4(uint32_t* out) {
    // Needs exactly four hex digits of either case; on failure p_ and *out stay unchanged.
    if (end_ - p_ < 4) return false;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = p_[i];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return false;
    }
    p_ += 4;
    *out = v;
    return true;
  }

  // Copies one UTF-8 encoded character at p_; false when invalid.
  bool CopyUtf8Char(std::string* out) {
    auto c = static_cast<unsigned char>(*p_);
    int extra;
    uint32_t cp, min;
    // The lead byte gives how many continuation bytes follow and the smallest code point that
    // length may encode; a bare continuation byte or 0xF8 and above is rejected.
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; min = 0x10000; }
    else return false;
    // Requires the lead byte plus extra bytes before end_; a two-byte lead as the last input byte
    // fails.
    if (end_ - p_ <= extra) return false;
    for (int k = 1; k <= extra; ++k) {
      auto cc = static_cast<unsigned char>(p_[k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past 0x10FFFF and surrogate
    // code points.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // Valid sequences are copied as raw bytes, not re-encoded.
    out->append(p_, static_cast<size_t>(extra + 1));
    p_ += extra + 1;
    return true;
  }

  bool ParseString(std::string* out) {
    ++p_;  // opening quote
    for (;;) {
      if (p_ == end_) {
        Fail(JSONReader::JSON_SYNTAX_ERROR);
        return false;
      }
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      // Raw control characters must be escaped inside strings.
      if (c < 0x20) {
        Fail(JSONReader::JSON_SYNTAX_ERROR);
        return false;
      }
      if (c >= 0x80) {
        if (!CopyUtf8Char(out)) {
          Fail(JSONReader::JSON_UNSUPPORTED_ENCODING);
          return false;
        }
        continue;
      }
      if (c != '\\') {
        *out += static_cast<char>(c);
        ++p_;
        continue;
      }
      ++p_;
      if (p_ == end_) {
        Fail(JSONReader::JSON_INVALID_ESCAPE);
        return false;
      }
      char e = *p_++;
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          uint32_t cp;
          if (!ReadHex4(&cp)) {
            Fail(JSONReader::JSON_INVALID_ESCAPE);
            return false;
          }
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low;
            if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') {
              Fail(JSONReader::JSON_INVALID_ESCAPE);
              return false;
            }
            p_ += 2;
            if (!ReadHex4(&low) || low < 0xDC00 || low > 0xDFFF) {
              Fail(JSONReader::JSON_INVALID_ESCAPE);
              return false;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            // A low surrogate without a preceding high one is invalid.
            Fail(JSONReader::JSON_INVALID_ESCAPE);
            return false;
          }
          AppendUtf8(cp, out);
          break;
        }
        default:
          // Steps back so the error offset points at the unknown escape letter rather than past
          // it.
          --p_;
          Fail(JSONReader::JSON_INVALID_ESCAPE);
          return false;
      }
    }
  }

  // Checks the number grammar by hand: optional minus, a single 0 or a digit run without leading
  // zero, then an optional fraction and exponent each needing a digit; "01" stops after the 0,
  // leaving the 1 as extra data.
  std::unique_ptr<Value> ParseNumber() {
    const char* start = p_;
    bool is_integer = true;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return Fail(JSONReader::JSON_SYNTAX_ERROR);
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return Fail(JSONReader::JSON_SYNTAX_ERROR);
    }
    if (p_ != end_ && *p_ == '.') {
      is_integer = false;
      ++p_;
      if (p_ == end_ || !(*p_ >= '0' && *p_ <= '9')) return Fail(JSONReader::JSON_SYNTAX_ERROR);
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      is_integer = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !(*p_ >= '0' && *p_ <= '9')) return Fail(JSONReader::JSON_SYNTAX_ERROR);
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    // Integers that fit int64_t stay integers; "9223372036854775808" overflows and is parsed as a
    // double below.
    if (is_integer) {
      int64_t v = 0;
      auto r = std::from_chars(start, p_, v);
      if (r.ec == std::errc() && r.ptr == p_) return std::make_unique<FundamentalValue>(v);
      // Out of 64-bit range: falls through to a double.
    }
    double d = 0;
    auto r = std::from_chars(start, p_, d);
    // from_chars reports overflow as an error and isfinite also rejects infinities, so "1e999"
    // fails; the cursor is reset so the error points at the number's start.
    if (r.ec != std::errc() || r.ptr != p_ || !std::isfinite(d)) {
      p_ = start;
      return Fail(JSONReader::JSON_SYNTAX_ERROR);
    }
    return std::make_unique<FundamentalValue>(d);
  }

  // p_ is the read cursor between begin_ and end_; error_at_ stays null until the first Fail.
  const char* p_;
  const char* begin_;
  const char* end_;
  int options_;
  JSONReader::JsonParseError error_ = JSONReader::JSON_NO_ERROR;
  const char* error_at_ = nullptr;
};

}  // namespace

std::unique_ptr<Value> JSONReader::Read(const std::string& json, int options) {
  return ReadAndReturnError(json, options, nullptr, nullptr);
}

// The code is written on success too, as JSON_NO_ERROR; the message is cleared on success,
// otherwise it reads like "Syntax error. at offset 5".
std::unique_ptr<Value> JSONReader::ReadAndReturnError(const std::string& json, int options,
                                                      int* error_code_out,
                                                      std::string* error_msg_out) {
  Parser parser(json, options);
  auto value = parser.ParseRoot();
  if (error_code_out) *error_code_out = parser.error();
  if (error_msg_out) {
    if (value)
      error_msg_out->clear();
    else
      *error_msg_out = ErrorCodeToString(parser.error()) + " at offset " +
                       std::to_string(parser.error_offset());
  }
  return value;
}

std::string JSONReader::ErrorCodeToString(JsonParseError error_code) {
  switch (error_code) {
    case JSON_NO_ERROR: return std::string();
    case JSON_INVALID_ESCAPE: return "Invalid escape sequence.";
    case JSON_SYNTAX_ERROR: return "Syntax error.";
    case JSON_UNEXPECTED_TOKEN: return "Unexpected token.";
    case JSON_TRAILING_COMMA: return "Trailing comma not allowed.";
    case JSON_TOO_MUCH_NESTING: return "Too much nesting.";
    case JSON_UNEXPECTED_DATA_AFTER_ROOT: return "Unexpected data after root element.";
    case JSON_UNSUPPORTED_ENCODING: return "Unsupported encoding. JSON must be UTF-8.";
    case JSON_UNQUOTED_DICTIONARY_KEY: return "Dictionary keys must be quoted.";
  }
  // Reached only for a value outside the listed enumerators.
  return std::string();
}

}  // namespace base
