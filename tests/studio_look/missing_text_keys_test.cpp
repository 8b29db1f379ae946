// Keys without a text are noted once each, at debug level, with the key only.
#include <gtest/gtest.h>

#include <util/base.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "MissingTextKeys.h"

namespace {

struct Captured {
  int level;
  std::string text;
};
std::vector<Captured>& Lines() {
  static std::vector<Captured> lines;
  return lines;
}

void Capture(int level, const char* format, va_list args, void*) {
  char text[1024];
  std::vsnprintf(text, sizeof(text), format, args);
  Lines().push_back({level, text});
}

TEST(MissingTextKeysTest, EachKeyIsLoggedOnceAtDebugLevelAndListedSorted) {
  log_handler_t previous = nullptr;
  void* previousParam = nullptr;
  base_get_log_handler(&previous, &previousParam);
  base_set_log_handler(Capture, nullptr);
  struct {
    const char* key;
    bool logged;
  } cases[] = {
      {"Test.Look.Second", true}, {"Test.Look.First", true}, {"Test.Look.Second", false},
      {"", false},                {nullptr, false},          {"Test.Look.First", false},
  };
  for (const auto& c : cases) {
    const size_t before = Lines().size();
    NoteMissingTextKey(c.key);
    EXPECT_EQ(c.logged ? 1u : 0u, Lines().size() - before) << (c.key ? c.key : "(null)");
    if (c.logged && Lines().size() > before) {
      EXPECT_EQ(LOG_DEBUG, Lines().back().level);
      EXPECT_EQ(std::string("no text for locale key '") + c.key + "'", Lines().back().text);
    }
  }
  base_set_log_handler(previous, previousParam);

  const std::vector<std::string> keys = MissingTextKeys();
  const auto first = std::find(keys.begin(), keys.end(), "Test.Look.First");
  const auto second = std::find(keys.begin(), keys.end(), "Test.Look.Second");
  ASSERT_NE(keys.end(), first);
  ASSERT_NE(keys.end(), second);
  EXPECT_LT(first, second);
  EXPECT_EQ(1, std::count(keys.begin(), keys.end(), "Test.Look.First"));
  EXPECT_TRUE(std::none_of(keys.begin(), keys.end(), [](const std::string& k) { return k.empty(); }));
}

}  // namespace

// Keys with a blank, which the libobs lookup cannot hold, are read from the
// locale text beside it: quoted or not, escapes undone, a later text of a
// key replacing an earlier one; keys without a blank are left to the lookup.
#include "BlankKeyTexts.h"

namespace {

TEST(BlankKeyTextsTest, ReadsTheKeysWithABlank) {
  BlankKeyTexts texts;
  texts.AddText("; comment\n[Section]\nnetwork status=\"Network\"\nPlain.Key=\"Not here\"\n"
                "  two  blanks = bare text \nquoted key=\"a \\\"b\\\"\\nc\"\n");
  texts.AddText("network status=\"网络状态\"\n");
  struct Case {
    const char* key;
    const char* text;  // null: not held here
  };
  const Case cases[] = {{"network status", "网络状态"}, {"two  blanks", "bare text"},
                        {"quoted key", "a \"b\"\nc"},  {"Plain.Key", nullptr},
                        {"network", nullptr},          {nullptr, nullptr}};
  for (const Case& c : cases) {
    const char* found = texts.Find(c.key);
    if (!c.text)
      EXPECT_EQ(nullptr, found) << (c.key ? c.key : "(null)");
    else
      EXPECT_STREQ(c.text, found) << c.key;
  }
  EXPECT_EQ(3u, texts.Size());
}

}  // namespace
