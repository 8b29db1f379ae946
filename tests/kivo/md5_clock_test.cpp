/*
 * Checks of the MD5 hex digest, the millisecond clocks, and thread names cut to fifteen bytes.
 */
#include "kivo_clock.h"
#include "kivo_md5.h"
#include "kivo_thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

using namespace kivo;

namespace {

TEST(KivoMd5, Rfc1321Vectors) {
  struct Case {
    std::string in;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // Digests are expected as 32 lowercase hex characters.
  for (const auto& c : cases) EXPECT_EQ(KivoMd5Hex(c.in), c.hex) << c.in;
  // Block-boundary lengths around the padding split.
  for (size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 120u})
    EXPECT_EQ(KivoMd5Hex(std::string(n, 'x')).size(), 32u);
  // 56 bytes is the first length whose padding needs a second block: 56 + 1 pad byte + 8 length
  // bytes = 65 > 64, while 55 + 1 + 8 fits exactly.
  EXPECT_EQ(KivoMd5Hex(std::string(56, 'x')), "668a72d5ba17f08e62dabcafad6db14b");
}

TEST(KivoClock, MonotonicAndWall) {
  // NowMs must never go backwards across 1000 reads.
  uint64_t prev = NowMs();
  for (int i = 0; i < 1000; ++i) {
    const uint64_t now = NowMs();
    ASSERT_GE(now, prev);
    prev = now;
  }
  // This bound tells wall time apart from a monotonic count that starts near boot.
  EXPECT_GT(WallClockMs(), 1600000000000LL);
}

// Linux keeps at most 16 bytes for a thread name, terminator included, which leaves 15 characters.
// KivoThreadNameFor cuts to that, and the name read back from the thread matches.
TEST(KivoThreadName, NamesAreCutToFifteenBytes) {
  EXPECT_EQ(KivoThreadNameFor("com.varidorez.eventloop"), "com.varidorez.e");
  EXPECT_EQ(KivoThreadNameFor("short"), "short");
  std::string seen;
  std::thread t([&] {
    KivoSetCurrentThreadName("com.varidorez.eventloop");
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    seen = buf;
  });
  t.join();
  EXPECT_EQ(seen, "com.varidorez.e");
}

}  // namespace
