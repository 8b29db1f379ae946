/*
 * Tests the frame codec and the reader that cuts a byte stream into frames: the size of an encoded
 * frame, the reader's reaction to bad announced lengths, waiting until a frame is complete, the
 * UTF-8 check, and randomised streams of valid frames and of junk. Each test feeds bytes with
 * append and pulls results with next, which answers Frame, NeedMore or BadHeader.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "PLIPCFrame.h"
#include "PLIPCFrameReader.h"
#include "PLIPCJson.h"

namespace {

TEST(FrameCodec, HeaderLayout) {
  // A frame is a 20-byte header followed by the payload, so the 2-byte payload makes 22 bytes.
  const std::string f = PLIPCEncodeFrame(7, std::string("{}"));
  ASSERT_EQ(f.size(), 22u);
  const unsigned char expected[20] = {7, 0, 0, 0, 22, 0, 0, 0, 1, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0};
  EXPECT_EQ(std::string(f, 0, 20), std::string(reinterpret_cast<const char*>(expected), 20));
  EXPECT_EQ(f.substr(20), "{}");
}

TEST(FrameReader, BadLengthsDropTheBufferedInput) {
  struct Case {
    const char* name;
    uint32_t length;
  };
  // The announced length is overwritten at offset 4: 5 is shorter than the header, and 1 << 30 is
  // above the reader's 4096 limit.
  for (const Case& c : {Case{"below header", 5}, Case{"zero", 0}, Case{"above maximum", 1u << 30}}) {
    SCOPED_TRACE(c.name);
    PLIPCFrameReader reader(4096);
    std::string bad = PLIPCEncodeFrame(0, std::string(80, 'x'));
    PLIPCWriteLE32(reinterpret_cast<unsigned char*>(&bad[4]), c.length);
    reader.append(bad.data(), bad.size());
    PLIPCFrame f;
    uint32_t announced = 0;
    // next reports the bad header, hands back the announced length and drops every buffered byte,
    // so the good frame after it is read from a clean start.
    EXPECT_EQ(reader.next(&f, &announced), PLIPCFrameReader::Result::BadHeader);
    EXPECT_EQ(announced, c.length);
    EXPECT_EQ(reader.buffered(), 0u);
    const std::string good = PLIPCEncodeFrame(0, std::string("{}"));
    reader.append(good.data(), good.size());
    ASSERT_EQ(reader.next(&f), PLIPCFrameReader::Result::Frame);
    EXPECT_EQ(f.payload, "{}");
  }
}

TEST(FrameReader, WaitsForTheAnnouncedLength) {
  // Built without a limit argument, it still accepts the 3000-byte payload.
  PLIPCFrameReader reader;
  const std::string f = PLIPCEncodeFrame(2, std::string(3000, 'a'));
  PLIPCFrame out;
  // Five bytes do not hold a whole header.
  reader.append(f.data(), 5);
  EXPECT_EQ(reader.next(&out), PLIPCFrameReader::Result::NeedMore);
  // All but the last byte: the header is complete but the payload is one byte short.
  reader.append(f.data() + 5, f.size() - 6);
  EXPECT_EQ(reader.next(&out), PLIPCFrameReader::Result::NeedMore);
  reader.append(f.data() + f.size() - 1, 1);
  ASSERT_EQ(reader.next(&out), PLIPCFrameReader::Result::Frame);
  EXPECT_EQ(out.type, 2u);
  EXPECT_EQ(out.payload.size(), 3000u);
}

TEST(Utf8, ValidatesSequences) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  const Case cases[] = {
      {"plain", true},         {"\xC3\xA9", true},         {"\xE2\x82\xAC", true}, {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},     {"\xE0\x80\xAF", false},    {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
      {"\xC3", false},         {"\x80", false},            {"\xE2\x82", false},    {"\xFF", false},
  };
  // strlen gives each length, so no case can hold a zero byte.
  for (const Case& c : cases) EXPECT_EQ(PLIPCIsValidUtf8(c.bytes, strlen(c.bytes)), c.valid) << c.bytes;
}

// Random frames cut at random points come out whole and in order; random
// garbage never yields a frame larger than the input or a crash.
TEST(FrameReader, RandomisedStreams) {
  // A fixed seed makes the streams the same on every run.
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    std::vector<PLIPCFrame> sent;
    std::string stream;
    const int frames = 1 + int(rng() % 20);
    for (int i = 0; i < frames; ++i) {
      PLIPCFrame f;
      f.type = rng() % 12;
      f.payload.resize(rng() % 3000);
      for (char& ch : f.payload) ch = char(rng());
      stream += PLIPCEncodeFrame(f.type, f.payload);
      sent.push_back(std::move(f));
    }
    PLIPCFrameReader reader;
    std::vector<PLIPCFrame> got;
    size_t pos = 0;
    while (pos < stream.size()) {
      // Chunks of 1 to 2048 bytes cut frames and headers at random points.
      size_t n = std::min<size_t>(stream.size() - pos, 1 + rng() % 2048);
      reader.append(stream.data() + pos, n);
      pos += n;
      // After each chunk every complete frame is drained, and a partial one waits for the next
      // chunk.
      PLIPCFrame f;
      while (reader.next(&f) == PLIPCFrameReader::Result::Frame) got.push_back(f);
    }
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].type, sent[i].type);
      EXPECT_EQ(got[i].payload, sent[i].payload);
    }
  }
  for (int round = 0; round < 2000; ++round) {
    std::string junk(rng() % 4096, '\0');
    for (char& ch : junk) ch = char(rng());
    PLIPCFrameReader reader(8192);
    reader.append(junk.data(), junk.size());
    PLIPCFrame f;
    PLIPCFrameReader::Result r;
    size_t taken = 0;
    while ((r = reader.next(&f)) != PLIPCFrameReader::Result::NeedMore) {
      // Each frame consumed its payload plus the 20-byte header, so the total cannot exceed the
      // input size.
      if (r == PLIPCFrameReader::Result::Frame) taken += f.payload.size() + 20;
      if (r == PLIPCFrameReader::Result::Frame) PLIPCIsValidUtf8(f.payload.data(), f.payload.size());
    }
    EXPECT_LE(taken, junk.size());
  }
}

}  // namespace
