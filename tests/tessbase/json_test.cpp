/*
 * Checks the JSON reader and writer together. RoundTrip parses text and writes it back compactly,
 * so each case pins down both what is accepted and the canonical form written. Further tests cover
 * refused input with its error code and message, the nesting limit, typed accessors on a parsed
 * tree, and writing a tree built by hand, including pretty printing and how doubles are formatted.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/values.h"

namespace {

// A parse failure returns "<error>", which no case expects, so a refused input fails the
// comparison with a readable value.
std::string RoundTrip(const std::string& json) {
  auto v = base::JSONReader::Read(json);
  if (!v) return "<error>";
  std::string out;
  EXPECT_TRUE(base::JSONWriter::Write(*v, &out));
  return out;
}

TEST(JSONReaderTest, AcceptsStandardJsonAndWritesItCompact) {
  struct Case { const char* in; const char* out; };
  // Integers that fit int64 are written back as integers, while a parsed double is written with
  // ".0" when it is whole. 9223372036854775808 is one past the int64 maximum, so it comes back as
  // 9223372036854775808.0, and 1E3 comes back as 1000.0. Negative zero is written as plain 0.
  const Case cases[] = {
      {"{}", "{}"},
      {"[]", "[]"},
      {" \t\r\n{ \"a\" : 1 , \"b\" : [ true , false , null ] }\n ", R"({"a":1,"b":[true,false,null]})"},
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},                         // keys come out sorted
      {R"({"a":1,"a":2})", R"({"a":2})"},                               // a repeated key keeps the last
      {"9223372036854775807", "9223372036854775807"},                   // 64-bit integers stay exact
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", "9223372036854775808.0"},                 // beyond 64 bits: a double
      {"1.5", "1.5"},
      {"1.0", "1.0"},                                                   // doubles stay doubles
      {"-0.25e2", "-25.0"},
      {"1E3", "1000.0"},
      {"0", "0"},
      {"-0", "0"},
      {R"("\u00e9\u4e2d\ud83d\ude00")", "\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\""},
      {R"("a\"b\\c\/d\b\f\n\r\t")", R"("a\"b\\c/d\b\f\n\r\t")"},
      {R"("\u0001")", R"("\u0001")"},
      {"\xEF\xBB\xBF[1]", "[1]"},                                       // byte-order mark skipped
      {"\"\xE4\xB8\xAD\xE6\x96\x87\"", "\"\xE4\xB8\xAD\xE6\x96\x87\""},  // raw UTF-8 kept
      {R"({"a.b":{"c":1}})", R"({"a.b":{"c":1}})"},                     // dotted keys stay literal
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, RoundTrip(c.in)) << c.in;
}

TEST(JSONReaderTest, RejectsInvalidText) {
  // Every case must fail under JSON_PARSE_RFC with a code other than JSON_NO_ERROR and a non-empty
  // message. The last case is built with an explicit length so that it keeps a NUL byte after the
  // closing bracket.
  const std::string cases[] = {
      "",
      "   ",
      "{} x",            // trailing garbage
      "[1] [2]",
      "{}}",
      "1 2",
      "[1,]",            // trailing commas
      "{\"a\":1,}",
      "{a:1}",           // unquoted key
      "{'a':1}",
      "[01]",            // leading zero
      "[1.]",
      "[.5]",
      "[+1]",
      "[1e]",
      "[-]",
      "[NaN]",
      "[Infinity]",
      "[1e400]",         // not finite
      "[tru]",
      "[nul]",
      "\"abc",
      "\"a\tb\"",        // raw control character
      "\"\\x41\"",       // bad escape
      "\"\\u12\"",
      "\"\\ud800\"",     // lone surrogates
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      "\"\xC3\x28\"",    // invalid UTF-8
      "\"\xED\xA0\x80\"",  // encoded surrogate
      "\"\xC0\xAF\"",    // overlong
      "[1 // comment\n]",
      std::string("[1]\0", 4),
  };
  for (const auto& c : cases) {
    int code = 0;
    std::string msg;
    EXPECT_EQ(nullptr, base::JSONReader::ReadAndReturnError(c, base::JSON_PARSE_RFC, &code, &msg)) << c;
    EXPECT_NE(base::JSONReader::JSON_NO_ERROR, code) << c;
    EXPECT_FALSE(msg.empty()) << c;
  }
  // The same "[1,]" refused above parses once trailing commas are allowed, so the option alone
  // decides the outcome.
  EXPECT_NE(nullptr, base::JSONReader::Read("[1,]", base::JSON_ALLOW_TRAILING_COMMAS));
}

TEST(JSONReaderTest, RefusesDeepNestingWithoutCrashing) {
  // 200 levels of nesting parse and 201 fail, which puts the depth limit at exactly 200.
  std::string ok(200, '['), too_deep(201, '[');
  ok += std::string(200, ']');
  too_deep += std::string(201, ']');
  EXPECT_NE(nullptr, base::JSONReader::Read(ok));
  int code = 0;
  // A null message pointer is accepted; only the code is asked for here.
  EXPECT_EQ(nullptr, base::JSONReader::ReadAndReturnError(too_deep, 0, &code, nullptr));
  EXPECT_EQ(base::JSONReader::JSON_TOO_MUCH_NESTING, code);
  // A run of 100000 unclosed brackets, far past the limit, must still come back as null instead of
  // ending the process.
  EXPECT_EQ(nullptr, base::JSONReader::Read(std::string(100000, '[')));
}

TEST(ValuesTest, TypedAccessors) {
  // 4294967296 is 2^32, outside int range, so GetInteger refuses it while GetInt64 reads it
  // exactly.
  auto v = base::JSONReader::Read(
      R"({"s":"x","i":5,"big":4294967296,"d":2.5,"b":true,"l":[1,"two"],"o":{"k":"v"},"n":null})");
  ASSERT_NE(nullptr, v);
  base::DictionaryValue* dict = nullptr;
  ASSERT_TRUE(v->GetAsDictionary(&dict));
  std::string s;
  int i = 0;
  int64_t big = 0;
  double d = 0;
  bool b = false;
  EXPECT_TRUE(dict->GetString("s", &s));
  EXPECT_EQ("x", s);
  EXPECT_TRUE(dict->GetInteger("i", &i));
  EXPECT_EQ(5, i);
  EXPECT_FALSE(dict->GetInteger("big", &i));  // does not fit an int
  EXPECT_TRUE(dict->GetInt64("big", &big));
  EXPECT_EQ(4294967296LL, big);
  EXPECT_TRUE(dict->GetDouble("i", &d));      // integers read as doubles
  EXPECT_EQ(5.0, d);
  EXPECT_FALSE(dict->GetInteger("d", &i));
  EXPECT_TRUE(dict->GetBoolean("b", &b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(dict->GetString("i", &s));     // wrong type
  EXPECT_FALSE(dict->GetString("missing", &s));
  const base::ListValue* list = nullptr;
  ASSERT_TRUE(dict->GetList("l", &list));
  EXPECT_EQ(2u, list->GetSize());
  EXPECT_TRUE(list->GetString(1, &s));
  EXPECT_EQ("two", s);
  EXPECT_FALSE(list->GetString(2, &s));
  const base::DictionaryValue* inner = nullptr;
  ASSERT_TRUE(dict->GetDictionary("o", &inner));
  EXPECT_TRUE(inner->GetString("k", &s));
  const base::Value* n = nullptr;
  ASSERT_TRUE(dict->Get("n", &n));
  EXPECT_TRUE(n->IsType(base::Value::TYPE_NULL));
  // The copy must be independent: changing "s" in the original afterwards makes the two trees
  // differ.
  std::unique_ptr<base::Value> copy(v->DeepCopy());
  EXPECT_TRUE(copy->Equals(v.get()));
  dict->SetString("s", "y");
  EXPECT_FALSE(copy->Equals(v.get()));
}

TEST(JSONWriterTest, BuildsCompactTextFromAValueTree) {
  base::DictionaryValue d;
  d.Set("a.b", new base::StringValue("dotted"));  // no path expansion on Set
  d.SetInt64("id", std::numeric_limits<int64_t>::max());
  d.SetDouble("ratio", 0.1);
  d.SetString("quote", "say \"hi\"\n\x01");
  auto* list = new base::ListValue;
  list->AppendInteger(1);
  list->AppendBoolean(false);
  // A null Value pointer appended to a list is stored as JSON null, as the expected output shows.
  list->Append(static_cast<base::Value*>(nullptr));
  d.Set("list", list);
  d.Set("empty", new base::DictionaryValue);
  std::string json;
  ASSERT_TRUE(base::JSONWriter::WriteWithOptions(d, 0, &json));
  EXPECT_EQ(R"({"a.b":"dotted","empty":{},"id":9223372036854775807,"list":[1,false,null],)"
            R"("quote":"say \"hi\"\n\u0001","ratio":0.1})",
            json);
  EXPECT_TRUE(d.HasKey("a.b"));
  EXPECT_FALSE(d.HasKey("a"));
  auto back = base::JSONReader::Read(json);
  ASSERT_NE(nullptr, back);
  // Reading the text back gives a tree equal to d, so "a.b" survives as one literal key rather
  // than a path.
  EXPECT_TRUE(back->Equals(&d));

  std::string pretty;
  ASSERT_TRUE(base::JSONWriter::WriteWithOptions(d, base::JSONWriter::OPTIONS_PRETTY_PRINT, &pretty));
  EXPECT_NE(std::string::npos, pretty.find('\n'));
  EXPECT_TRUE(base::JSONReader::Read(pretty)->Equals(&d));

  // By default a whole double keeps ".0" so that a reader sees a double again.
  // OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION drops that suffix.
  base::FundamentalValue whole(3.0);
  ASSERT_TRUE(base::JSONWriter::Write(whole, &json));
  EXPECT_EQ("3.0", json);
  ASSERT_TRUE(base::JSONWriter::WriteWithOptions(
      whole, base::JSONWriter::OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION, &json));
  EXPECT_EQ("3", json);
  // Infinity has no JSON form, so it is written as null and Write still succeeds.
  base::FundamentalValue inf(std::numeric_limits<double>::infinity());
  ASSERT_TRUE(base::JSONWriter::Write(inf, &json));
  EXPECT_EQ("null", json);
  // A null Value pointer is refused outright.
  EXPECT_FALSE(base::JSONWriter::Write(static_cast<const base::Value*>(nullptr), &json));
}

}  // namespace
