// Motion-JPEG pictures as USB cameras send them, decoded for libobs; damaged
// pictures are refused without harm.
#include <gtest/gtest.h>

#include <media-io/video-io.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "obs_test_env.h"
#include "sources/mjpeg_decoder.h"

namespace sorvi_test {
namespace {

// An unreadable file gives an empty vector, which the callers catch with ASSERT_FALSE.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(MjpegDecoder, DecodesCameraPicturesInTheirLayout) {
  const std::string dir = TempDir();
  struct Case {
    const char* pix_fmt;
    int format;
  } cases[] = {{"yuvj420p", VIDEO_FORMAT_I420}, {"yuvj422p", VIDEO_FORMAT_I422}, {"yuvj444p", VIDEO_FORMAT_I444}};
  // One decoder is reused across every layout and every damaged picture, so state left by one
  // decode must not spoil the next.
  sorvi_plugins::MjpegDecoder decoder;
  for (const Case& c : cases) {
    const std::string file = dir + "/" + c.pix_fmt + ".jpg";
    // "-q:v 2" gives high quality, which keeps the decoded sample values near the expected ones.
    ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=320x240 -frames:v 1 -pix_fmt " +
                           std::string(c.pix_fmt) + " -q:v 2 -f mjpeg '" + file + "'"));
    const auto jpeg = ReadFile(file);
    ASSERT_FALSE(jpeg.empty());
    bool seen = false;
    EXPECT_TRUE(decoder.Decode(jpeg.data(), jpeg.size(), [&](const sorvi_plugins::DecodedPicture& pic) {
      seen = true;
      EXPECT_EQ(pic.width, 320u);
      EXPECT_EQ(pic.height, 240u);
      EXPECT_EQ(pic.format, c.format) << c.pix_fmt;
      EXPECT_TRUE(pic.full_range);
      // Pure red, BT.601 full range: Y 76, U 85, V 255.
      EXPECT_NEAR(pic.planes[0][120 * pic.linesizes[0] + 160], 76, 3);
      EXPECT_NEAR(pic.planes[1][60 * pic.linesizes[1] + 40], 85, 3);
      EXPECT_NEAR(pic.planes[2][60 * pic.linesizes[2] + 40], 255, 3);
    })) << c.pix_fmt;
    EXPECT_TRUE(seen);
  }

  // Damaged pictures: cut short, bytes flipped, or no JPEG at all.
  const auto good = ReadFile(dir + "/yuvj422p.jpg");
  // The fixed seed makes the same damaged pictures appear on every run.
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> bad = good;
    // Even passes cut the picture to at most half its size. Odd passes overwrite 20 random bytes.
    if (i % 2 == 0) {
      bad.resize(std::uniform_int_distribution<size_t>(0, good.size() / 2)(rng));
    } else {
      for (int k = 0; k < 20; ++k) bad[std::uniform_int_distribution<size_t>(0, bad.size() - 1)(rng)] = uint8_t(rng());
    }
    // The result is ignored: damaged input may decode or fail, but any picture that is delivered
    // must have a width and a luma plane.
    decoder.Decode(bad.data(), bad.size(), [](const sorvi_plugins::DecodedPicture& pic) {
      EXPECT_GT(pic.width, 0u);
      EXPECT_NE(pic.planes[0], nullptr);
    });
  }
  const uint8_t junk[] = {0x00, 0x01, 0x02, 0x03};
  // Junk bytes and a null, zero-length buffer must both return false and never call the callback.
  EXPECT_FALSE(decoder.Decode(junk, sizeof(junk), [](const sorvi_plugins::DecodedPicture&) { FAIL(); }));
  EXPECT_FALSE(decoder.Decode(nullptr, 0, [](const sorvi_plugins::DecodedPicture&) { FAIL(); }));
  // Still decodes good pictures afterwards.
  EXPECT_TRUE(decoder.Decode(good.data(), good.size(), [](const sorvi_plugins::DecodedPicture&) {}));
  RunCommand("rm -rf '" + dir + "'");
}

}  // namespace
}  // namespace sorvi_test
