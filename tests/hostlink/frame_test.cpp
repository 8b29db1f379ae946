/*
 * Checks the host link's wire format and a helper that reads socket ownership tables.
 * EncodeHostFrame writes a 12-byte header (a fixed 4-byte prefix, then a big-endian 32-bit command
 * and a big-endian 32-bit length) followed by the payload. HostFrameParser accepts arbitrary
 * chunks, keeps partial input between Feed calls and appends each complete frame to the caller's
 * vector; once a length exceeds its limit, its failed state stays set. FindLoopbackListenerOwner
 * reads text in the layout of Linux's /proc/net/tcp and tcp6 tables and reports who owns a
 * loopback listener on a port.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostFrame.h"
#include "HostFrameParser.h"
#include "LoopbackOwner.h"

using hostlink::EncodeHostFrame;
using hostlink::HostFrame;
using hostlink::HostFrameParser;

namespace {

// Builds a byte string from ints, each truncated to a char, so header bytes such as 0xF4 can be
// written as numbers.
std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list)
    s.push_back(static_cast<char>(b));
  return s;
}

// Feeds the chunks in order into one parser and collects frames across calls, which is how the
// split-frame cases exercise the buffering.
std::vector<HostFrame> FeedAll(HostFrameParser& parser, const std::vector<std::string>& chunks) {
  std::vector<HostFrame> out;
  for (const auto& c : chunks)
    parser.Feed(c.data(), c.size(), &out);
  return out;
}

}  // namespace

// Command 500 is 0x000001F4 and length 2 is 00 00 00 02. The second case shows the command bytes
// land most significant first.
TEST(HostFrame, EncodesHeaderInNetworkOrder) {
  EXPECT_EQ(EncodeHostFrame(500, "ab"), Bytes({0x06, 0x86, 0, 0, 0, 0, 0x01, 0xF4, 0, 0, 0, 2, 'a', 'b'}));
  EXPECT_EQ(EncodeHostFrame(0x01020304, ""), Bytes({0x06, 0x86, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0}));
}

// The payload is cut at its first NUL, so "ab\0cd" goes out with length 2, not 5.
TEST(HostFrame, PayloadEndsAtFirstNul) {
  const std::string text("ab\0cd", 5);
  EXPECT_EQ(EncodeHostFrame(1, text), Bytes({0x06, 0x86, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 'a', 'b'}));
}

TEST(HostFrameParser, CutsStreams) {
  const std::string a = EncodeHostFrame(1, "first");
  const std::string b = EncodeHostFrame(2, "second");
  const std::string empty = EncodeHostFrame(3, "");
  const std::string big = EncodeHostFrame(4, std::string(200000, 'x'));
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::pair<uint32_t, size_t>> expected;  // command, payload size
  };
  // Each case starts a fresh parser. Garbage before a frame is skipped without failing the stream,
  // and a prefix byte that ends one chunk is kept, so the frame completes with the next chunk. The
  // 200012-byte big frame arrives as 80920, 80920 and 38172 bytes. Fourteen bytes of a 17-byte
  // frame yield nothing yet.
  const std::vector<Case> cases = {
      {"two frames in one chunk", {a + b}, {{1, 5}, {2, 6}}},
      {"header then payload", {a.substr(0, 12), a.substr(12)}, {{1, 5}}},
      {"split inside the header", {a.substr(0, 5), a.substr(5)}, {{1, 5}}},
      {"byte by byte", [&] {
         std::vector<std::string> v;
         for (char c : b) v.emplace_back(1, c);
         return v;
       }(), {{2, 6}}},
      {"empty payload", {empty}, {{3, 0}}},
      {"garbage then frame", {"garbage\x01\x02" + a}, {{1, 5}}},
      {"garbage split across the magic", {"zzzzzzzzzzzz\x06", a.substr(1)}, {{1, 5}}},
      {"200000-byte payload in pieces", {big.substr(0, 80920), big.substr(80920, 80920), big.substr(161840)},
       {{4, 200000}}},
      {"incomplete frame waits", {a.substr(0, 14)}, {}},
  };
  for (const auto& c : cases) {
    HostFrameParser parser;
    const auto frames = FeedAll(parser, c.chunks);
    ASSERT_EQ(frames.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].command, c.expected[i].first) << c.name;
      EXPECT_EQ(frames[i].payload.size(), c.expected[i].second) << c.name;
    }
    // None of these inputs may set the failed state.
    EXPECT_FALSE(parser.failed()) << c.name;
  }
}

// Twenty bytes with no prefix yield nothing and leave one byte buffered, since that byte could
// begin a prefix split across reads, as in the split-garbage case above.
TEST(HostFrameParser, StrayBytesKeepOnlyTheLastByte) {
  HostFrameParser parser;
  std::vector<HostFrame> out;
  const std::string stray(20, 'q');
  parser.Feed(stray.data(), stray.size(), &out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(parser.buffered(), 1u);
}

// Once a length goes over the limit, Feed returns false and a later, valid frame is refused too.
// At exactly 0x01000000, Feed returns true, so the bound is inclusive.
TEST(HostFrameParser, OversizedLengthFailsTheStream) {
  HostFrameParser parser;
  std::vector<HostFrame> out;
  const std::string header = Bytes({0x06, 0x86, 0, 0, 0, 0, 0, 1, 0x01, 0x00, 0x00, 0x01});  // 16 MiB + 1
  EXPECT_FALSE(parser.Feed(header.data(), header.size(), &out));
  EXPECT_TRUE(parser.failed());
  const std::string next = EncodeHostFrame(1, "x");
  EXPECT_FALSE(parser.Feed(next.data(), next.size(), &out));
  EXPECT_TRUE(out.empty());

  HostFrameParser exact;
  const std::string at_limit = Bytes({0x06, 0x86, 0, 0, 0, 0, 0, 1, 0x01, 0x00, 0x00, 0x00});
  EXPECT_TRUE(exact.Feed(at_limit.data(), at_limit.size(), &out));
}

// The command is held unsigned. 0xFFFFFFFF cast to int is -1, a number the dispatcher does not
// claim.
TEST(HostFrameParser, CommandAboveInt32ArrivesUnsigned) {
  HostFrameParser parser;
  std::vector<HostFrame> out;
  const std::string f = EncodeHostFrame(0xFFFFFFFFu, "z");
  parser.Feed(f.data(), f.size(), &out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(static_cast<int>(out[0].command), -1);
}

TEST(LoopbackOwner, ReadsUidColumnOfListeners) {
  const std::string header =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  // port 1938 = 0x0792, 1939 = 0x0793
  const std::string tcp = header +
      "   0: 0100007F:0792 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
      "   1: 0100007F:0793 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 2 1\n"
      "   2: 0100007F:0794 0100007F:9999 01 00000000:00000000 00:00000000 00000000     0        0 3 1\n"
      "   3: 0200007F:0795 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4 1\n";
  const std::string tcp6 = header +
      "   0: 00000000000000000000000000000000:0796 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000     0        0 5 1\n";
  using hostlink::FindLoopbackListenerOwner;
  using hostlink::ListenerOwner;
  EXPECT_EQ(FindLoopbackListenerOwner(tcp, tcp6, 1938, 1000), ListenerOwner::kOwnedByUid);
  EXPECT_EQ(FindLoopbackListenerOwner(tcp, tcp6, 1939, 1000), ListenerOwner::kOtherUid);
  EXPECT_EQ(FindLoopbackListenerOwner(tcp, tcp6, 1940, 1000), ListenerOwner::kNone) << "not listening";
  EXPECT_EQ(FindLoopbackListenerOwner(tcp, tcp6, 1941, 1000), ListenerOwner::kNone) << "127.0.0.2";
  EXPECT_EQ(FindLoopbackListenerOwner(tcp, tcp6, 1942, 1000), ListenerOwner::kOtherUid) << "[::] dual stack";
  EXPECT_EQ(FindLoopbackListenerOwner("", "", 1938, 1000), ListenerOwner::kNone);
}
