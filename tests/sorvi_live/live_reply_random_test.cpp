// Randomised reply texts through the live reply readers (every build).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "live_reply_fuzz_body.h"

TEST(LiveReplyFuzz, RandomisedReplies) {
  // A fixed seed yields the same 50000 inputs on every run, so an input that traps can be
  // reproduced.
  std::mt19937 rng(20261213);
  const std::vector<std::string> pieces = {
      "{", "}", "[", "]", "\"", ":", ",", "\"msgs\"", "\"mid\"", "\"type\"", "\"attention\"", "\"comment_id\"",
      "\"display_name\"", "\"qrcode_file_path\"", "\"pv\"", "\"uv\"", "\"likes_count\"", "1", "-1",
      "9223372036854775808", "2147483648", "1e400", "null", "true", "\"x\"", "\\u0000", "\\ud800", "\\\"",
      std::string(1, '\0'), "\xC3\xA9", "\xff"};
  for (int iteration = 0; iteration < 50000; ++iteration) {
    std::string input;
    // Each input joins 0 to 23 parts, so an empty input occurs when parts is 0.
    const int parts = rng() % 24;
    for (int p = 0; p < parts; ++p) {
      // About one part in five is up to seven random bytes; the rest are JSON fragments from
      // pieces.
      if (rng() % 5 == 0) {
        const int n = rng() % 8;
        for (int i = 0; i < n; ++i)
          input.push_back(static_cast<char>(rng() & 0xff));
      } else {
        input += pieces[rng() % pieces.size()];
      }
    }
    LiveReplyFuzzOne(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  // Deep nesting must not exhaust the stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  LiveReplyFuzzOne(reinterpret_cast<const uint8_t*>(deep.data()), deep.size());
  // Puts the deep nesting inside the msgs field, where the comment list reader descends.
  const std::string deepMsgs = "{\"msgs\":" + std::string(50000, '[') + std::string(50000, ']') + "}";
  LiveReplyFuzzOne(reinterpret_cast<const uint8_t*>(deepMsgs.data()), deepMsgs.size());
  // Reached only if no check trapped.
  SUCCEED();
}
