/*
 * Checks the base64 codec against the standard test vectors, round-trips byte strings of several
 * lengths in both directions, and confirms that malformed text is refused with the output emptied.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"

namespace {

TEST(Base64Test, Rfc4648Vectors) {
  struct Case { const char* plain; const char* encoded; };
  const Case cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    // dec starts as "stale" so that the later comparison also shows Decode replaces its output
    // rather than appending to it.
    std::string enc, dec = "stale";
    EXPECT_TRUE(base::Base64Encode(c.plain, &enc));
    EXPECT_EQ(c.encoded, enc);
    EXPECT_TRUE(base::Base64Decode(c.encoded, &dec));
    EXPECT_EQ(c.plain, dec);
  }
}

TEST(Base64Test, AllByteValuesRoundTrip) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // Lengths run 0, 37, 74 and so on up to 222. Since 37 mod 3 is 1, the length mod 3 cycles
  // through 0, 1 and 2, so each padding form is hit.
  for (size_t len = 0; len <= bytes.size(); len += 37) {
    std::string part = bytes.substr(0, len), enc, dec;
    base::Base64Encode(part, &enc);
    ASSERT_TRUE(base::Base64Decode(enc, &dec));
    EXPECT_EQ(part, dec);
  }
  std::string enc = base::Base64Encode(std::string("\xFB\xFF", 2));
  EXPECT_EQ("+/8=", enc);  // the standard alphabet, not the URL one
}

TEST(Base64Test, InvalidInputIsRefused) {
  const char* cases[] = {
      "Zg",        "Zg=",       "Z===",     "Zm9v!",    "Zm 9v",     "Zm9v\n",
      "=Zg=",      "Zg==Zg==",  "Zm9vY=Fy", "-_8=",     "Zm9vYmFy=", "====",
  };
  for (const char* c : cases) {
    // Even a refused input must leave the output empty.
    std::string out = "stale";
    EXPECT_FALSE(base::Base64Decode(c, &out)) << c;
    EXPECT_TRUE(out.empty()) << c;
  }
}

}  // namespace
