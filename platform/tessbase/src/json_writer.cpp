/*
 * Serializes a Value tree to JSON text. Writer walks the tree recursively into a local buffer, and
 * JSONWriter moves that buffer into the caller's string only when the whole tree was written, so a
 * failure leaves the output empty. Pretty printing adds a newline and three spaces of indent per
 * level, and an option decides whether doubles without a fraction or exponent gain a ".0" suffix.
 */
#include "base/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace base {
namespace {

void EscapeString(const std::string& s, std::string* out) {
  *out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\b': *out += "\\b"; break;
      case '\f': *out += "\\f"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof(buf), "\\u%04X", c);
          *out += buf;
        } else {
          *out += static_cast<char>(c);
        }
    }
  }
  *out += '"';
}

class Writer {
 public:
  Writer(int options, std::string* out)
      : pretty_(options & JSONWriter::OPTIONS_PRETTY_PRINT),
        omit_double_type_(options & JSONWriter::OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION),
        out_(out) {}

  // Fails only for binary values or an unknown type, and the failure propagates out of every
  // enclosing container.
  bool Build(const Value& node, int depth) {
    switch (node.GetType()) {
      case Value::TYPE_NULL: *out_ += "null"; return true;
      case Value::TYPE_BOOLEAN: {
        bool b = false;
        node.GetAsBoolean(&b);
        *out_ += b ? "true" : "false";
        return true;
      }
      case Value::TYPE_INTEGER: {
        int64_t i = 0;
        node.GetAsInt64(&i);
        *out_ += std::to_string(i);
        return true;
      }
      case Value::TYPE_DOUBLE: {
        double d = 0;
        node.GetAsDouble(&d);
        WriteDouble(d);
        return true;
      }
      case Value::TYPE_STRING: {
        std::string s;
        node.GetAsString(&s);
        EscapeString(s, out_);
        return true;
      }
      case Value::TYPE_LIST: {
        const ListValue* list = nullptr;
        node.GetAsList(&list);
        *out_ += '[';
        bool first = true;
        for (const auto& child : *list) {
          if (!first) *out_ += ',';
          first = false;
          // Each element starts a new line one level deeper; the closing bracket returns to depth,
          // and an empty list prints as [] with no newline.
          NewLine(depth + 1);
          if (!Build(*child, depth + 1)) return false;
        }
        if (!first) NewLine(depth);
        *out_ += ']';
        return true;
      }
      case Value::TYPE_DICTIONARY: {
        const DictionaryValue* dict = nullptr;
        node.GetAsDictionary(&dict);
        *out_ += '{';
        bool first = true;
        for (const auto& [key, child] : *dict) {
          if (!first) *out_ += ',';
          first = false;
          NewLine(depth + 1);
          EscapeString(key, out_);
          *out_ += pretty_ ? ": " : ":";
          if (!Build(*child, depth + 1)) return false;
        }
        if (!first) NewLine(depth);
        *out_ += '}';
        return true;
      }
      case Value::TYPE_BINARY:
        return false;
    }
    return false;
  }

 private:
  void NewLine(int depth) {
    if (!pretty_) return;
    *out_ += '\n';
    // Depth 2 indents six spaces.
    out_->append(static_cast<size_t>(depth) * 3, ' ');
  }

  void WriteDouble(double d) {
    // NaN and infinities have no JSON form, so they are written as null.
    if (!std::isfinite(d)) {
      *out_ += "null";
      return;
    }
    char buf[64];
    // to_chars writes the shortest text that reads back as the same double; 3.0 prints as "3" and
    // gains ".0" so it stays a double, while "1e+20" already has an exponent.
    auto r = std::to_chars(buf, buf + sizeof(buf), d);
    std::string text(buf, r.ptr);
    if (!omit_double_type_ && text.find_first_of(".eE") == std::string::npos) text += ".0";
    *out_ += text;
  }

  bool pretty_;
  bool omit_double_type_;
  std::string* out_;
};

}  // namespace

bool JSONWriter::Write(const Value& node, std::string* json) { return WriteWithOptions(node, 0, json); }
bool JSONWriter::Write(const Value* node, std::string* json) { return WriteWithOptions(node, 0, json); }

bool JSONWriter::WriteWithOptions(const Value* node, int options, std::string* json) {
  // A null node gives false and an empty string.
  if (!node) {
    json->clear();
    return false;
  }
  return WriteWithOptions(*node, options, json);
}

bool JSONWriter::WriteWithOptions(const Value& node, int options, std::string* json) {
  std::string out;
  Writer writer(options, &out);
  if (!writer.Build(node, 0)) {
    json->clear();
    return false;
  }
  // Pretty output ends with a newline.
  if (options & OPTIONS_PRETTY_PRINT) out += '\n';
  *json = std::move(out);
  return true;
}

}  // namespace base
