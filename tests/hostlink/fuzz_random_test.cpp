// Randomised inputs through the fuzz body (every build, including g++ ones).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "HostFrame.h"
#include "fuzz_body.h"

// Builds 100000 inputs from a fixed-seed generator, so every run sees the same sequence. Each
// input's first byte becomes the fuzz body's mode byte.
TEST(HostlinkFuzz, RandomisedFramesAndRecords) {
  std::mt19937 rng(20261213);
  // The pieces mix JSON tokens, field names the records read, an embedded NUL, a whole valid frame
  // for command 14, a bare prefix, and a header whose command and length bytes are all 0xFF. The
  // frame parser therefore meets good frames, cut frames and oversized frames.
  const std::vector<std::string> pieces = {
      "{", "}", "[", "]", "\"", ":", ",", "\"answer\"", "\"cids\"", "\"seq_id\"", "\"code\"", "\"count\"",
      "\"uid\"", "1", "-1", "2147483648", "1e9", "null", "true", "\"x\"", "\\u0000", "\\\"",
      "\"conditionsOfFps\"", "\"bitrate\"", "\"fps\"", "\"default\"", "\"token\"", "rtmp://a/b/c", std::string(1, '\0'),
      hostlink::EncodeHostFrame(14, "{\"uid\":\"u\"}"), std::string("\x06\x86", 2), std::string("\x06\x86\0\0\xff\xff\xff\xff\xff\xff\xff\xff", 12)};
  for (int iteration = 0; iteration < 100000; ++iteration) {
    std::string input(1, static_cast<char>(rng() & 0xff));
    const int parts = 1 + rng() % 24;
    for (int p = 0; p < parts; ++p) {
      // Roughly one part in four is 0 to 15 random bytes; the rest are whole pieces.
      if (rng() % 4 == 0) {
        const int n = rng() % 16;
        for (int i = 0; i < n; ++i)
          input.push_back(static_cast<char>(rng() & 0xff));
      } else {
        input += pieces[rng() % pieces.size()];
      }
    }
    HostlinkFuzzOne(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  SUCCEED();
}
