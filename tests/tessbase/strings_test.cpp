/*
 * Checks the base string helpers against fixed expectations: conversions between UTF-8, UTF-16 and
 * wide text in both directions, StringPrintf and StringAppendF, text-to-number parsing with its
 * clamping and partial-result rules, and the split, prefix/suffix and trim utilities. Most tests
 * walk a table of cases, so a new expectation is usually one more row.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/string_number_conversions.h"
#include "base/string_util.h"
#include "base/utf_string_conversions.h"

namespace {

TEST(UtfConversionTest, RoundTripsCjkAndFourByteCharacters) {
  struct Case { std::string utf8; std::wstring wide; };
  const Case cases[] = {
      {"", L""},
      {"plain ascii", L"plain ascii"},
      {"\xE4\xB8\xAD\xE6\x96\x87\xE7\x9B\xB4\xE6\x92\xAD", L"\u4e2d\u6587\u76f4\u64ad"},  // 中文直播
      {"\xF0\x9F\x98\x80", L"\U0001F600"},                                            // emoji, 4 bytes
      {"\xF0\x9D\x84\x9E x \xC3\xA9", L"\U0001D11E x \u00e9"},
      {"\xF4\x8F\xBF\xBF", L"\U0010FFFF"},                                             // last code point
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.wide, base::UTF8ToWide(c.utf8));
    EXPECT_EQ(c.utf8, base::WideToUTF8(c.wide));
    // The UTF-16 checks chain two conversions, so a case passes only when a trip through UTF-16
    // loses nothing, including characters that need surrogate pairs.
    EXPECT_EQ(c.utf8, base::UTF16ToUTF8(base::UTF8ToUTF16(c.utf8)));
    EXPECT_EQ(c.wide, base::UTF16ToWide(base::WideToUTF16(c.wide)));
  }
  // size() counts UTF-16 code units, not characters, so this single character gives 2.
  EXPECT_EQ(2u, base::UTF8ToUTF16("\xF0\x9F\x98\x80").size());  // a surrogate pair
}

TEST(UtfConversionTest, InvalidSequencesBecomeReplacementCharacters) {
  struct Case { std::string utf8; std::wstring wide; };
  const Case cases[] = {
      {"a\xFF" "b", L"a\uFFFDb"},
      {"\xC3", L"\uFFFD"},                    // truncated
      {"\xE4\xB8", L"\uFFFD\uFFFD"},
      {"\xC0\xAF", L"\uFFFD\uFFFD"},          // overlong
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
  };
  for (const Case& c : cases) {
    std::wstring out;
    // The pointer-and-length overload returns false on invalid input but still fills out; in these
    // cases each byte of a bad sequence becomes its own replacement character.
    EXPECT_FALSE(base::UTF8ToWide(c.utf8.data(), c.utf8.size(), &out));
    EXPECT_EQ(c.wide, out);
  }
  std::string narrow;
  // A lone high surrogate and a value past the last code point cannot be encoded; each becomes one
  // replacement character while the valid 'a' is kept.
  const wchar_t bad[] = {L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000)};
  EXPECT_FALSE(base::WideToUTF8(bad, 3, &narrow));
  EXPECT_EQ("a\xEF\xBF\xBD\xEF\xBF\xBD", narrow);
}

TEST(StringPrintfTest, FormatsShortAndLongText) {
  EXPECT_EQ("a 1 2.50 x", base::StringPrintf("a %d %.2f %s", 1, 2.5, "x"));
  std::string long_arg(5000, 'y');
  std::string out = base::StringPrintf("<%s>", long_arg.c_str());
  // 5000 characters plus the two angle brackets give 5002, which shows the long result is not cut
  // at a small fixed buffer.
  EXPECT_EQ(5002u, out.size());
  EXPECT_EQ('>', out.back());
  std::string acc = "n=";
  // StringAppendF adds to the existing text instead of replacing it, so the "n=" prefix survives.
  base::StringAppendF(&acc, "%lld", static_cast<long long>(-7));
  EXPECT_EQ("n=-7", acc);
}

TEST(NumberConversionTest, Int64BothWays) {
  struct Case { const char* text; bool ok; int64_t value; };
  const Case cases[] = {
      {"0", true, 0},
      {"-42", true, -42},
      {"+42", true, 42},
      {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", false, std::numeric_limits<int64_t>::max()},  // clamped
      {"-9223372036854775809", false, std::numeric_limits<int64_t>::min()},
      {"12abc", false, 12},   // leading digits kept
      {" 5", false, -1},      // no digits at the start: untouched
      {"", false, -1},
      {"abc", false, -1},
      {"-", false, -1},
  };
  for (const Case& c : cases) {
    // v starts at -1, so rows that expect -1 show that input with no leading digits leaves the
    // output untouched. Overflow instead writes the clamped limit, and "12abc" writes 12 but still
    // returns false.
    int64_t v = -1;
    EXPECT_EQ(c.ok, base::StringToInt64(c.text, &v)) << c.text;
    EXPECT_EQ(c.value, v) << c.text;
    if (c.ok) {
      // The comma expression reparses Int64ToString's output into v and then yields v, checking
      // that formatting and parsing round-trip for every accepted value.
      EXPECT_EQ(c.value, (base::StringToInt64(base::Int64ToString(v), &v), v));
    }
  }
  int i = -1;
  // 2147483648 is one past the int maximum, so StringToInt fails and clamps just as the 64-bit
  // form does.
  EXPECT_FALSE(base::StringToInt("2147483648", &i));
  EXPECT_EQ(std::numeric_limits<int>::max(), i);
  EXPECT_TRUE(base::StringToInt("2", &i));
  EXPECT_EQ("-9223372036854775808", base::Int64ToString(std::numeric_limits<int64_t>::min()));
}

TEST(NumberConversionTest, DoubleKeepsTheLeadingNumber) {
  double d = 0;
  EXPECT_TRUE(base::StringToDouble("10.5", &d));
  EXPECT_EQ(10.5, d);
  // The trailing comma makes the call fail, yet d already holds 4.0; the later complete failure on
  // "x" leaves that value in place.
  EXPECT_FALSE(base::StringToDouble("4.000,", &d));  // text follows: the value still stands
  EXPECT_EQ(4.0, d);
  EXPECT_FALSE(base::StringToDouble("x", &d));
  EXPECT_EQ(4.0, d);
  EXPECT_TRUE(base::StringToDouble("-1e3", &d));
  EXPECT_EQ(-1000.0, d);
}

TEST(StringUtilTest, SplitAndCompare) {
  // Splitting keeps empty fields and does not strip the trailing carriage return. An empty input
  // yields no fields at all, while a lone separator yields two empty ones.
  EXPECT_EQ((std::vector<std::string>{"a", "", "b\r"}), base::SplitString("a\n\nb\r", '\n'));
  EXPECT_TRUE(base::SplitString("", ',').empty());
  EXPECT_EQ((std::vector<std::string>{"", ""}), base::SplitString(",", ','));
  // The third argument selects case sensitivity: with true, the lowercase prefix no longer
  // matches.
  EXPECT_TRUE(StartsWithASCII("#EXTINF:4.0,", "#extinf", false));
  EXPECT_FALSE(StartsWithASCII("#EXTINF:4.0,", "#extinf", true));
  EXPECT_TRUE(base::EndsWith("file.TS", ".ts", false));
  EXPECT_EQ("a b", base::TrimWhitespaceASCII(" \ta b\r\n"));
}

}  // namespace
