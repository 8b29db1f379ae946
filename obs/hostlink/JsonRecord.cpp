/*
 * Holds the non-template parts of the JSON record helpers: wide member names turned into UTF-8
 * keys, the RapidJSON parse behind JsonStrToClass, and single-member converters for strings and
 * string lists, both as RapidJSON values and in the base library's value tree.
 */
#include "JsonRecord.h"

#include <rapidjson/error/error.h>

namespace json_record {

std::string NameToUTF8(const wchar_t* name) {
  std::string out;
  for (const wchar_t* p = name; *p; ++p) {
    const uint32_t c = static_cast<uint32_t>(*p);
    // Each wide character is taken as one code point and written as 1 to 4 UTF-8 bytes by range;
    // for example, 0xE9 becomes 0xC3 0xA9.
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

bool ParseJson(const std::string& text, rapidjson::Document* doc) {
  // No trailing content after the value; the
  // iterative parser keeps deep nesting from exhausting the stack.
  doc->Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  return !doc->HasParseError();
}

}  // namespace json_record

rapidjson::Value JsonWriteStringMember(const std::string& text, rapidjson::Document::AllocatorType& alloc) {
  rapidjson::Value v;
  // Passing the allocator makes RapidJSON copy the bytes into the document, so the value stays
  // valid after `text` is gone.
  v.SetString(text.c_str(), static_cast<rapidjson::SizeType>(std::strlen(text.c_str())), alloc);
  return v;
}

rapidjson::Value JsonWriteStringArrayMember(const std::vector<std::string>& list,
                                            rapidjson::Document::AllocatorType& alloc) {
  rapidjson::Value array(rapidjson::kArrayType);
  for (const auto& s : list)
    array.PushBack(JsonWriteStringMember(s, alloc), alloc);
  return array;
}

// A value that is not a string leaves *out as it was; assigning with the stored length keeps the
// whole string.
void JsonReadStringMember(const rapidjson::Value& value, std::string* out) {
  if (value.IsString())
    out->assign(value.GetString(), value.GetStringLength());
}

// A value that is not a list leaves *out unchanged; a list replaces it, with each non-string item
// read as an empty string.
void ReadStringList(const base::Value& value, std::vector<std::string>* out) {
  json_record::ReadTreeValue(value, out);
}
