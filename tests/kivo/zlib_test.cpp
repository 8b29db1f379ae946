#include "mf_zlib_utils.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <random>

#include <sys/resource.h>

using namespace kivo;

namespace {

Bytes RandomishBytes(size_t n) {
  Bytes b(n);
  std::mt19937 rng(static_cast<unsigned>(n));
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i % 7 == 0 ? rng() : 'a' + i % 13);
  return b;
}

TEST(KivoZlib, RoundTrips) {
  for (size_t n : {size_t(0), size_t(1), size_t(10000), size_t(100001)}) {
    const Bytes in = RandomishBytes(n);
    auto c = MFZLibUtils::dataUseZLibCompressWithData(in);
    ASSERT_TRUE(c) << n;
    EXPECT_TRUE(MFZLibUtils::looksLikeZlib(c->data(), c->size()));
    // Readable by plain zlib too.
    uLongf len = static_cast<uLongf>(n + 16);
    Bytes plain(len);
    ASSERT_EQ(uncompress(plain.data(), &len, c->data(), c->size()), Z_OK);
    plain.resize(len);
    EXPECT_EQ(plain, in);
    auto d = MFZLibUtils::dataUseZLibDecompressWithData(*c);
    ASSERT_TRUE(d) << n;
    EXPECT_EQ(*d, in) << n;
  }
}

TEST(KivoZlib, MalformedInputs) {
  const Bytes content = RandomishBytes(30000);
  const Bytes stream = *MFZLibUtils::dataUseZLibCompressWithData(content);
  for (size_t cut : {size_t(1), size_t(2), stream.size() / 2, stream.size() - 1}) {
    Bytes truncated(stream.begin(), stream.begin() + cut);
    EXPECT_FALSE(MFZLibUtils::dataUseZLibDecompressWithData(truncated)) << cut;
  }
  Bytes trailing = stream;
  trailing.insert(trailing.end(), {'x', 'y', 'z', 0, 1});
  auto d = MFZLibUtils::dataUseZLibDecompressWithData(trailing);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, content);
  const std::string text = "{\"api\":\"joinChannel\"}";
  EXPECT_FALSE(MFZLibUtils::dataUseZLibDecompressWithData(Bytes(text.begin(), text.end())));
  EXPECT_FALSE(MFZLibUtils::dataUseZLibDecompressWithData(Bytes{}));
  Bytes corrupt = stream;
  corrupt[stream.size() / 2] ^= 0xff;
  corrupt[stream.size() / 2 + 1] ^= 0x55;
  EXPECT_FALSE(MFZLibUtils::dataUseZLibDecompressWithData(corrupt));
}

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(KivoZlib, DecompressionBombIsRefused) {
  // A valid zlib stream of 1 GiB of zeros: after a full flush every 1 MiB chunk deflates to the
  // same bytes, so the stream is the header and first chunk, 1023 copies of the second chunk,
  // the final empty block and the Adler-32 of the whole.
  z_stream zs{};
  ASSERT_EQ(deflateInit(&zs, 9), Z_OK);
  Bytes zeros(1 << 20, 0), out(4 << 20);
  auto run = [&](int flush, bool feed) {
    zs.next_in = zeros.data();
    zs.avail_in = feed ? static_cast<uInt>(zeros.size()) : 0;
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, flush);
    return Bytes(out.data(), out.data() + (out.size() - zs.avail_out));
  };
  Bytes bomb = run(Z_FULL_FLUSH, true);
  const Bytes chunk = run(Z_FULL_FLUSH, true);
  Bytes tail = run(Z_FINISH, false);
  deflateEnd(&zs);
  for (int i = 1; i < 1024; ++i) bomb.insert(bomb.end(), chunk.begin(), chunk.end());
  uLong whole = adler32(0L, Z_NULL, 0);
  const uLong chunkAdler = adler32(adler32(0L, Z_NULL, 0), zeros.data(), static_cast<uInt>(zeros.size()));
  for (int i = 0; i < 1024; ++i) whole = adler32_combine(whole, chunkAdler, static_cast<z_off_t>(zeros.size()));
  for (int k = 0; k < 4; ++k) tail[tail.size() - 4 + k] = static_cast<uint8_t>(whole >> (24 - 8 * k));
  bomb.insert(bomb.end(), tail.begin(), tail.end());
  // The stream is sound: a bounded inflate that is allowed 1 GiB reads it to its end.
  {
    z_stream check{};
    ASSERT_EQ(inflateInit(&check), Z_OK);
    check.next_in = bomb.data();
    check.avail_in = static_cast<uInt>(bomb.size());
    size_t total = 0;
    int rc;
    do {
      check.next_out = out.data();
      check.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&check, Z_NO_FLUSH);
      total += out.size() - check.avail_out;
    } while (rc == Z_OK);
    inflateEnd(&check);
    ASSERT_EQ(rc, Z_STREAM_END);
    ASSERT_EQ(total, size_t(1) << 30);
  }
  ASSERT_LT(bomb.size(), 2u << 20);
  // Refused after at most the cap: the process's peak memory grows by far less than the 1 GiB an
  // unbounded inflate would hold.
  const long peakBeforeKiB = PeakRssKiB();
  EXPECT_FALSE(MFZLibUtils::dataUseZLibDecompressWithData(bomb));
  EXPECT_LT(PeakRssKiB() - peakBeforeKiB, 256L * 1024);
  // A caller may allow more for trusted data; the cap is exact.
  const Bytes small = *MFZLibUtils::dataUseZLibCompressWithData(Bytes(5000, 'q'));
  EXPECT_TRUE(MFZLibUtils::dataUseZLibDecompressWithData(small, 5000));
  EXPECT_FALSE(MFZLibUtils::dataUseZLibDecompressWithData(small, 4999));
}

TEST(KivoZlib, CompressString) {
  Bytes out;
  ASSERT_TRUE(KivoCompressString("{\n   \"api\" : \"call\"\n}\n", out));
  auto back = MFZLibUtils::dataUseZLibDecompressWithData(out);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::string(back->begin(), back->end()), "{\n   \"api\" : \"call\"\n}\n");
}

TEST(KivoZlib, RandomInputsNeverCrash) {
  std::mt19937 rng(1234);
  const Bytes good = *MFZLibUtils::dataUseZLibCompressWithData(RandomishBytes(4000));
  for (int i = 0; i < 3000; ++i) {
    Bytes b = good;
    const int flips = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < flips; ++k) b[rng() % b.size()] = static_cast<uint8_t>(rng());
    b.resize(rng() % (b.size() + 1));
    auto r = MFZLibUtils::dataUseZLibDecompressWithData(b, 1 << 16);
    if (r) EXPECT_LE(r->size(), 1u << 16);
  }
}

}  // namespace
