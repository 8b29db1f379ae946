#include <gtest/gtest.h>

#include <string>

#include "switch-decode.h"

namespace {

TEST(DecodeSwitchValueTest, Table) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"a%20b+c", "a b c"},
      {"rtmp%3A%2F%2Fh%2Fapp%3Fk%3Dv", "rtmp://h/app?k=v"},
      {"%e7%9b%b4%E6%92%AD", "\xE7\x9B\xB4\xE6\x92\xAD"},  // lower-case hex like upper-case
      {"plain", "plain"},
      {"", ""},
      {"100%", ""},      // "%" without two characters after it
      {"ab%4", ""},
      {"%zz", "%zz"},    // not an escape: kept, no garbage byte
      {"a%g1b", "a%g1b"},
      {"%%41", "%A"},    // the first "%" is kept, the second decodes
      {"x%00y", ""},     // an embedded NUL is refused
      {"%2B+", "+ "},
  };
  for (const Case& c : cases) {
    const std::string got = DecodeSwitchValue(c.in);
    EXPECT_EQ(c.out, got) << c.in;
    EXPECT_EQ(std::string::npos, got.find('\0')) << c.in;
  }
}

}  // namespace
