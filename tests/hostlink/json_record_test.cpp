/*
 * Checks the JsonRecord helpers that turn structs into JSON and back. Each record lists its fields
 * in a static JsonMembers() tuple of JSON_MEMBER entries, and ClassToJsonStr, JsonValueToClass and
 * JsonStrToClass walk that tuple. Writer tests pin compact output in member order, string
 * escaping, the format of doubles, pretty printing and skipped names. Reader tests pin which JSON
 * types each field accepts, what stays untouched when a type does not fit, and when the strict
 * reader reports failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JsonRecord.h"

namespace {

// The order of the JsonMembers tuple sets the key order in the written text.
struct Sample {
  std::string cid;
  int32_t x = 0;
  int32_t y = 0;
  std::vector<std::string> shareToCids;
  static auto JsonMembers() {
    return std::make_tuple(JSON_MEMBER(Sample, cid), JSON_MEMBER(Sample, x), JSON_MEMBER(Sample, y),
                           JSON_MEMBER(Sample, shareToCids));
  }
};

struct Kinds {
  std::string text;
  int32_t count = 0;
  int64_t big = 0;
  bool flag = false;
  double ratio = 0.0;
  std::vector<std::string> list;
  static auto JsonMembers() {
    return std::make_tuple(JSON_MEMBER(Kinds, text), JSON_MEMBER(Kinds, count), JSON_MEMBER(Kinds, big),
                           JSON_MEMBER(Kinds, flag), JSON_MEMBER(Kinds, ratio), JSON_MEMBER(Kinds, list));
  }
};

// Registering hidden under a null name keeps that field out of the output.
struct WithSkipped {
  std::string a;
  std::string hidden;
  static auto JsonMembers() {
    return std::make_tuple(JSON_MEMBER(WithSkipped, a), JSON_MEMBER_NAMED(WithSkipped, hidden, nullptr));
  }
};

struct Empty {
  static auto JsonMembers() { return std::make_tuple(); }
};

struct OneText {
  std::string type;
  static auto JsonMembers() { return std::make_tuple(JSON_MEMBER(OneText, type)); }
};

struct OneDouble {
  double v = 0;
  static auto JsonMembers() { return std::make_tuple(JSON_MEMBER(OneDouble, v)); }
};

template <class T>
std::string Write(const T& r, bool pretty = false) {
  std::string out;
  ClassToJsonStr(&out, r, pretty);
  return out;
}

}  // namespace

// The size check of 45 characters pins the text to having no spaces or newlines.
TEST(JsonRecordWrite, CompactInMemberOrder) {
  Sample s;
  s.cid = "c1";
  s.x = 1;
  s.y = -2;
  s.shareToCids = {"a"};
  const std::string text = Write(s);
  EXPECT_EQ(text, R"({"cid":"c1","x":1,"y":-2,"shareToCids":["a"]})");
  EXPECT_EQ(text.size(), 45u);
}

TEST(JsonRecordWrite, TextsAndNumbers) {
  struct Case {
    std::string text;
    double ratio;
    std::string expected_text;
    std::string expected_ratio;
  };
  // An embedded NUL ends the string, so "a\0b" writes "a". Quotes, backslashes and newlines are
  // escaped, UTF-8 bytes and "/" pass through unchanged, and a double always shows a fractional
  // digit, so 2.0 writes "2.0".
  const std::vector<Case> cases = {
      {std::string("a\0b", 3), 2.0, R"("a")", "2.0"},
      {"q\"b\\n\nx", 0.5, R"("q\"b\\n\nx")", "0.5"},
      {"\xC3\xA9", -0.25, "\"\xC3\xA9\"", "-0.25"},
      {"", 0.0, R"("")", "0.0"},
      {"slash/", 0.1, R"("slash/")", "0.1"},
  };
  for (const auto& c : cases) {
    Kinds k;
    k.text = c.text;
    k.ratio = c.ratio;
    EXPECT_EQ(Write(k), R"({"text":)" + c.expected_text + R"(,"count":0,"big":0,"flag":false,"ratio":)" +
                            c.expected_ratio + R"(,"list":[]})");
  }
}

// NaN is written as 0.0, so the output still parses as JSON.
TEST(JsonRecordWrite, NonFiniteDoubleStaysValidJson) {
  OneDouble d;
  d.v = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Write(d), R"({"v":0.0})");
}

TEST(JsonRecordWrite, PrettyIndentsByFour) {
  OneText t;
  t.type = "x";
  EXPECT_EQ(Write(t, true), "{\n    \"type\": \"x\"\n}");
}

// A record with no members leaves a non-empty output string as it was rather than writing "{}".
TEST(JsonRecordWrite, NullNamesSkippedAndEmptyRecordLeavesOutput) {
  WithSkipped w;
  w.a = "1";
  w.hidden = "2";
  EXPECT_EQ(Write(w), R"({"a":"1"})");
  std::string out = "unchanged";
  ClassToJsonStr(&out, Empty{}, false);
  EXPECT_EQ(out, "unchanged");
}

// Every field except count is preset, so each case shows what was overwritten. The string "3",
// true, 3.5 and 4294967296 all leave count at 0, while big takes 4294967296 as int64. A null flag
// keeps true. A non-object, text that is not JSON, or trailing text changes nothing. List items
// that are not strings become "", and a list given as a string keeps the old value.
TEST(JsonRecordRead, LenientValueReader) {
  struct Case {
    const char* json;
    int32_t count;
    std::string text;
    std::vector<std::string> list;
    bool flag;
    int64_t big;
  };
  const std::vector<Case> cases = {
      {R"({"count":3})", 3, "keep", {"k"}, true, 9},
      {R"({"count":"3"})", 0, "keep", {"k"}, true, 9},
      {R"({"count":true})", 0, "keep", {"k"}, true, 9},
      {R"({"count":3.5})", 0, "keep", {"k"}, true, 9},
      {R"({"count":4294967296})", 0, "keep", {"k"}, true, 9},
      {R"({"big":4294967296})", 0, "keep", {"k"}, true, 4294967296LL},
      {R"({"text":5,"flag":null})", 0, "keep", {"k"}, true, 9},
      {R"({"text":"t","flag":false})", 0, "t", {"k"}, false, 9},
      {R"(["a"])", 0, "keep", {"k"}, true, 9},
      {R"(not json)", 0, "keep", {"k"}, true, 9},
      {R"({"list":["a",5,null,"b"]})", 0, "keep", {"a", "", "", "b"}, true, 9},
      {R"({"list":"a"})", 0, "keep", {"k"}, true, 9},
      {R"({"count":1} trailing)", 0, "keep", {"k"}, true, 9},
  };
  for (const auto& c : cases) {
    Kinds k;
    k.text = "keep";
    k.list = {"k"};
    k.flag = true;
    k.big = 9;
    JsonValueToClass(c.json, &k);
    EXPECT_EQ(k.count, c.count) << c.json;
    EXPECT_EQ(k.text, c.text) << c.json;
    EXPECT_EQ(k.list, c.list) << c.json;
    EXPECT_EQ(k.flag, c.flag) << c.json;
    EXPECT_EQ(k.big, c.big) << c.json;
  }
}

// JsonStrToClass returns false for broken, empty or doubled documents. A top-level array still
// returns true, and a null flag leaves flag at true while count is read as 7.
TEST(JsonRecordRead, StrictReaderReportsParseErrors) {
  Kinds k;
  k.flag = true;
  EXPECT_FALSE(JsonStrToClass("{", &k));
  EXPECT_TRUE(JsonStrToClass("[]", &k));
  EXPECT_TRUE(JsonStrToClass(R"({"flag":null,"count":7})", &k));
  EXPECT_TRUE(k.flag);
  EXPECT_EQ(k.count, 7);
  EXPECT_FALSE(JsonStrToClass("", &k));
  EXPECT_FALSE(JsonStrToClass("{} {}", &k));
}

// The single-field helpers cut a string at its NUL and leave the target alone on a wrong type.
// ReadStringList replaces the whole list and writes "" for each item that is not a string.
TEST(JsonRecordRead, SingleMemberConverters) {
  rapidjson::Document doc;
  doc.SetObject();
  auto v = JsonWriteStringMember(std::string("ab\0c", 4), doc.GetAllocator());
  EXPECT_STREQ(v.GetString(), "ab");
  auto arr = JsonWriteStringArrayMember({"x", "y"}, doc.GetAllocator());
  ASSERT_EQ(arr.Size(), 2u);
  std::string out = "keep";
  JsonReadStringMember(rapidjson::Value(3), &out);
  EXPECT_EQ(out, "keep");
  std::vector<std::string> list{"old"};
  auto tree = base::JSONReader::Read(R"(["x",1,"y"])");
  ASSERT_TRUE(tree);
  ReadStringList(*tree, &list);
  EXPECT_EQ(list, (std::vector<std::string>{"x", "", "y"}));
}
