// The video codecs: the x264 encoder's settings, rates, key frames and NAL-unit fragmentation,
// the libavcodec decoder, the H.264 catalog and codec matching, and an encode → decode round.
#include "kivo_codec_catalog.h"
#include "kivo_h264_decoder_impl.h"
#include "kivo_h264_encoder_impl.h"
#include "recording_sinks.h"
#include "video_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kivo;
using namespace kivo::testsupport;

namespace {

// Rates are in kbps. keyFrameInterval 3000 matches the 3000 ms gap between periodic key frames
// tested below.
KivoVideoCodec Codec(int width, int height, float fps = 30, int startKbps = 1000, int maxKbps = 2000) {
  KivoVideoCodec c;
  c.width = width;
  c.height = height;
  c.maxFramerate = fps;
  c.startBitrate = startKbps;
  c.maxBitrate = maxKbps;
  c.keyFrameInterval = 3000;
  return c;
}

// The catalog's only entry, which is constrained-high H264 without packetization-mode, as tested
// further down.
KivoSdpVideoFormat CatalogFormat() { return LocalEncoderCatalog().GetSupportedFormats().front(); }

// A copy of one encoded image together with its fragmentation table. idr() is true when any
// fragment has NAL type 5, the H.264 IDR slice.
struct EncodedUnit {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> nalTypes;
  std::vector<size_t> offsets, lengths;
  KivoFrameType frameType;
  bool idr() const { return std::find(nalTypes.begin(), nalTypes.end(), 5) != nalTypes.end(); }
};

// Copies every encoded image, and keeps the packetization mode of the latest one. Returns 0 for
// each image.
class Collector : public KivoEncodedImageCallback {
 public:
  int32_t OnEncodedImage(const KivoEncodedImage& image, const KivoCodecSpecificInfo& info,
                         const KivoFragmentationHeader& f) override {
    EncodedUnit unit;
    unit.bytes.assign(image.buffer, image.buffer + image.length);
    unit.nalTypes = f.fragmentationPlType;
    unit.offsets = f.fragmentationOffset;
    unit.lengths = f.fragmentationLength;
    unit.frameType = image.frameType;
    units.push_back(unit);
    mode = info.packetizationMode;
    return 0;
  }
  std::vector<EncodedUnit> units;
  KivoPacketizationMode mode = KivoPacketizationMode::kNonInterleaved;
};

// Like Picture in the capture tests, plus a timestamp. Chroma rows round up for odd heights.
KivoVideoFrame Frame(int width, int height, uint32_t index, int64_t timestampUs = 0) {
  const std::vector<uint8_t> bytes = IndexedI420(width, height, index);
  const int cw = (width + 1) / 2;
  KivoVideoFrame frame;
  frame.buffer = KivoI420Buffer::Copy(width, height, bytes.data(), width, bytes.data() + width * height, cw,
                                      bytes.data() + width * height + cw * ((height + 1) / 2), cw);
  frame.timestampUs = timestampUs;
  return frame;
}

// 320x240 always gets one thread. 1280x720 gets 4 threads on 6 cores and 2 on 4. 1920x1080 gets 8
// on 12 and 4 on 8. The result is checked both in the x264 parameters and in the static helper.
TEST(VideoEncoder, ThreadsFollowSizeAndCores) {
  struct Case {
    int width, height, cores, threads;
  } cases[] = {{1280, 720, 6, 4}, {1280, 720, 4, 2}, {1920, 1080, 12, 8}, {640, 360, 4, 2},
               {320, 240, 16, 1}, {320, 240, 1, 1},  {1920, 1080, 8, 4}};
  for (const Case& c : cases) {
    H264EncoderImpl encoder(CatalogFormat());
    const KivoVideoCodec codec = Codec(c.width, c.height);
    // The third argument, 1200, is the maximum payload size. It shows up as i_slice_max_size
    // below.
    ASSERT_EQ(encoder.InitEncode(&codec, c.cores, 1200), 0);
    EXPECT_EQ(encoder.parameters().i_threads, c.threads) << c.width << "x" << c.height << " cores " << c.cores;
    EXPECT_EQ(H264EncoderImpl::NumberOfThreads(c.width, c.height, c.cores), c.threads);
  }
}

// Rate control is ABR with a 10% tolerance. The bitrate, VBV maximum and VBV buffer all take the
// start rate (800), not the maximum (1500). There are no B-frames and no weighted prediction.
TEST(VideoEncoder, LowLatencySettingsAndFrameRate) {
  H264EncoderImpl encoder(CatalogFormat());
  const KivoVideoCodec codec = Codec(640, 360, 15, 800, 1500);
  ASSERT_EQ(encoder.InitEncode(&codec, 4, 1200), 0);
  const x264_param_t& p = encoder.parameters();
  EXPECT_EQ(p.i_fps_num, 15u);
  EXPECT_EQ(p.i_fps_den, 1u);
  EXPECT_EQ(p.i_keyint_max, 300);
  EXPECT_EQ(p.i_csp, X264_CSP_I420);
  EXPECT_EQ(p.b_repeat_headers, 1);
  EXPECT_EQ(p.b_annexb, 1);
  EXPECT_EQ(p.b_cabac, 1);
  EXPECT_EQ(p.i_bframe, 0);
  EXPECT_EQ(p.rc.i_rc_method, X264_RC_ABR);
  EXPECT_FLOAT_EQ(p.rc.f_rate_tolerance, 0.1f);
  EXPECT_EQ(p.rc.i_bitrate, 800);
  EXPECT_EQ(p.rc.i_vbv_max_bitrate, 800);
  EXPECT_EQ(p.rc.i_vbv_buffer_size, 800);
  EXPECT_EQ(p.analyse.i_weighted_pred, X264_WEIGHTP_NONE);
  EXPECT_EQ(p.analyse.b_weighted_bipred, 0);
  EXPECT_EQ(p.i_slice_max_size, 1200);
  // The catalog format has no packetization-mode, which gives single-NAL mode. An explicit "1"
  // gives non-interleaved.
  EXPECT_EQ(encoder.packetizationMode(), KivoPacketizationMode::kSingleNalUnit);
  // One I420 frame's worth: 640*360*3/2 = 345600 bytes.
  EXPECT_EQ(encoder.encodedBufferSize(), 640u * 360u * 3 / 2);
  EXPECT_STREQ(encoder.ImplementationName(), "X264");
  EXPECT_STREQ(H264DecoderImpl().ImplementationName(), "FFmpeg");

  H264EncoderImpl nonInterleaved({"H264", {{"packetization-mode", "1"}}});
  EXPECT_EQ(nonInterleaved.packetizationMode(), KivoPacketizationMode::kNonInterleaved);
}

// The target is scaled by the configured rate over the arriving rate: 600000 bps is 600 kbps,
// times 20/10, giving 1200 kbps. The bitrate, VBV maximum and buffer are all set to it.
TEST(VideoEncoder, RateAllocationRescalesToTheArrivingFrameRate) {
  RecordingSinks sinks;
  H264EncoderImpl encoder(CatalogFormat());
  const KivoVideoCodec codec = Codec(640, 360, 20);
  ASSERT_EQ(encoder.InitEncode(&codec, 4, 1200), 0);
  EXPECT_EQ(encoder.SetRateAllocation(600000, 10), 0);
  EXPECT_EQ(encoder.parameters().rc.i_bitrate, 1200);
  EXPECT_EQ(encoder.parameters().rc.i_vbv_max_bitrate, 1200);
  EXPECT_EQ(encoder.parameters().rc.i_vbv_buffer_size, 1200);
  EXPECT_EQ(sinks.linesWith("SetRateAllocation x264_param, expect_bps:600000 max_frame_rate:20 expect_framerate:10 "
                            "i_bitrate:1200")
                .size(),
            1u);
  // A zero frame rate or a zero bitrate is refused and leaves the previous 1200 in place.
  EXPECT_EQ(encoder.SetRateAllocation(600000, 0), KIVO_CODEC_ERR_PARAMETER);
  EXPECT_EQ(encoder.SetRateAllocation(0, 10), KIVO_CODEC_ERR_PARAMETER);
  EXPECT_EQ(encoder.parameters().rc.i_bitrate, 1200);
}

// A second InitEncode without Release still returns 0 but changes nothing. Only after Release does
// the new 1280x720 take effect.
TEST(VideoEncoder, SecondInitWithoutReleaseKeepsTheFirstSettings) {
  H264EncoderImpl encoder(CatalogFormat());
  const KivoVideoCodec first = Codec(640, 360);
  const KivoVideoCodec second = Codec(1280, 720);
  ASSERT_EQ(encoder.InitEncode(&first, 4, 1200), 0);
  EXPECT_EQ(encoder.InitEncode(&second, 4, 1200), 0);
  EXPECT_EQ(encoder.parameters().i_width, 640);
  EXPECT_EQ(encoder.parameters().i_height, 360);
  encoder.Release();
  EXPECT_FALSE(encoder.initialized());
  EXPECT_EQ(encoder.InitEncode(&second, 4, 1200), 0);
  EXPECT_EQ(encoder.parameters().i_width, 1280);
}

// Each refused setting returns a parameter error and leaves the encoder uninitialized: a null
// codec, 0 fps, 0 width, 0 height, or VP8 type.
TEST(VideoEncoder, RefusesBadSettings) {
  const KivoVideoCodec good = Codec(320, 240);
  KivoVideoCodec noRate = good, noWidth = good, noHeight = good, vp8 = good;
  noRate.maxFramerate = 0;
  noWidth.width = 0;
  noHeight.height = 0;
  vp8.codecType = KivoVideoCodecType::kVP8;
  const std::vector<const KivoVideoCodec*> refused{nullptr, &noRate, &noWidth, &noHeight, &vp8};
  for (const KivoVideoCodec* c : refused) {
    H264EncoderImpl encoder(CatalogFormat());
    EXPECT_EQ(encoder.InitEncode(c, 4, 1200), KIVO_CODEC_ERR_PARAMETER);
    EXPECT_FALSE(encoder.initialized());
  }
  H264EncoderImpl encoder(CatalogFormat());
  EXPECT_EQ(encoder.Encode(Frame(320, 240, 1), nullptr), KIVO_CODEC_UNINITIALIZED);
  ASSERT_EQ(encoder.InitEncode(&good, 4, 1200), 0);
  // Encode reports uninitialized until a completion callback is registered, even after a good
  // InitEncode.
  EXPECT_EQ(encoder.Encode(Frame(320, 240, 1), nullptr), KIVO_CODEC_UNINITIALIZED);  // no callback
  Collector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  // A frame without a buffer, or of a size other than the initialised one, is refused and emits
  // nothing.
  EXPECT_EQ(encoder.Encode(KivoVideoFrame(), nullptr), KIVO_CODEC_ERR_PARAMETER);
  EXPECT_EQ(encoder.Encode(Frame(322, 240, 1), nullptr), KIVO_CODEC_ERR_PARAMETER);  // another size
  EXPECT_TRUE(collector.units.empty());
}

// When the frame type list asks for an empty frame, Encode returns 0 without producing output.
TEST(VideoEncoder, EmptyFrameTypeEncodesNothing) {
  H264EncoderImpl encoder(CatalogFormat());
  Collector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  const KivoVideoCodec codec = Codec(320, 240);
  ASSERT_EQ(encoder.InitEncode(&codec, 1, 1200), 0);
  const std::vector<KivoFrameType> empty{KivoFrameType::kEmptyFrame};
  EXPECT_EQ(encoder.Encode(Frame(320, 240, 1), &empty), 0);
  EXPECT_TRUE(collector.units.empty());
}

// The periodic timer starts only at a forced key frame, and a periodic key frame restarts it.
// Forcing at 6000 gives IDRs at 9000 and then 12000, and nothing at 8999 or 9033.
TEST(VideoEncoder, PeriodicKeyFramesFollowTheLastForcedOne) {
  H264EncoderImpl encoder(CatalogFormat());
  int64_t now = 500;
  encoder.setClockForTests([&now] { return now; });
  Collector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  const KivoVideoCodec codec = Codec(320, 240);
  ASSERT_EQ(encoder.InitEncode(&codec, 1, 1200), 0);
  encoder.SetPeriodicKeyFrames(true);
  const std::vector<KivoFrameType> delta{KivoFrameType::kVideoFrameDelta};
  const std::vector<KivoFrameType> key{KivoFrameType::kVideoFrameKey};
  struct Step {
    int64_t at;
    bool forceKey;
    bool idr;
  } steps[] = {
      {500, false, true},    // x264 opens the stream with its own IDR
      {5000, false, false},  // no forced key frame yet: nothing periodic
      {6000, true, true},    {7000, false, false}, {8999, false, false},
      {9000, false, true},   // 3000 ms after the forced one
      {9033, false, false},  {12000, false, true},
  };
  uint32_t index = 0;
  for (const Step& s : steps) {
    now = s.at;
    ASSERT_EQ(encoder.Encode(Frame(320, 240, index++), s.forceKey ? &key : &delta), 0);
    ASSERT_EQ(collector.units.size(), index);
    EXPECT_EQ(collector.units.back().idr(), s.idr) << "at " << s.at;
    // The opening IDR comes from x264 itself, so its frame type is not checked.
    if (s.idr && s.at != 500) {
      EXPECT_EQ(collector.units.back().frameType, KivoFrameType::kVideoFrameKey);
    }
  }
}

// A 300-byte slice limit forces several NAL units per frame. Each offset points just past a 00 00
// 01 pattern. The gap since the previous fragment's end is the start code length: 3 or 4, and both
// must occur.
TEST(VideoEncoder, FragmentationSkipsThreeAndFourByteStartCodes) {
  H264EncoderImpl encoder(CatalogFormat());
  Collector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  // Small slices: several slices a frame, the later ones after 3-byte start codes.
  const KivoVideoCodec codec = Codec(640, 360, 30, 1500, 2000);
  ASSERT_EQ(encoder.InitEncode(&codec, 1, 300), 0);
  ASSERT_EQ(encoder.Encode(Frame(640, 360, 7), nullptr), 0);
  ASSERT_EQ(collector.units.size(), 1u);
  const EncodedUnit& unit = collector.units[0];
  ASSERT_GT(unit.offsets.size(), 3u);
  EXPECT_EQ(collector.mode, KivoPacketizationMode::kSingleNalUnit);
  bool saw3 = false, saw4 = false;
  size_t end = 0;
  for (size_t i = 0; i < unit.offsets.size(); ++i) {
    const size_t off = unit.offsets[i];
    ASSERT_GE(off, 3u);
    ASSERT_EQ(unit.bytes[off - 3], 0);
    ASSERT_EQ(unit.bytes[off - 2], 0);
    ASSERT_EQ(unit.bytes[off - 1], 1);
    const size_t startCode = off - end;
    EXPECT_TRUE(startCode == 3 || startCode == 4) << startCode;
    saw3 = saw3 || startCode == 3;
    saw4 = saw4 || startCode == 4;
    // The low five bits of a NAL unit's first byte are its type, and they must match the
    // fragmentation table.
    EXPECT_EQ(unit.bytes[off] & 0x1f, unit.nalTypes[i]);
    end = off + unit.lengths[i];
  }
  // The fragments tile the buffer with no trailing bytes.
  EXPECT_EQ(end, unit.bytes.size());
  EXPECT_TRUE(saw3);
  EXPECT_TRUE(saw4);
}

// Each of 60 frames is encoded, then decoded straight away, and must come back as one 640x360
// frame. The checks are: every NAL unit within 1200 bytes, the embedded index intact, luma PSNR
// above 30 dB, and a mean chroma error under 4.
TEST(VideoCodecs, EncodeDecodeKeepsPictureAndIndicesWithinThePayloadSize) {
  RecordingSinks sinks;
  H264EncoderImpl encoder(CatalogFormat());
  Collector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  const KivoVideoCodec codec = Codec(640, 360, 30, 1000, 1000);
  ASSERT_EQ(encoder.InitEncode(&codec, 4, 1200), 0);
  H264DecoderImpl decoder;
  const KivoVideoCodec decodeSettings = Codec(640, 360);
  ASSERT_EQ(decoder.InitDecode(&decodeSettings, 2), 0);
  EXPECT_EQ(decoder.threadCount(), 2);
  std::vector<KivoVideoFrame> decoded;
  decoder.RegisterDecodeCompleteCallback([&](const KivoVideoFrame& f) { decoded.push_back(f); });
  double worst = 100;
  const int frames = 60;
  for (int i = 0; i < frames; ++i) {
    ASSERT_EQ(encoder.Encode(Frame(640, 360, 1000 + i, i * 33333), nullptr), 0);
    const EncodedUnit& unit = collector.units.back();
    for (size_t len : unit.lengths) EXPECT_LE(len, 1200u);
    const size_t before = decoded.size();
    ASSERT_EQ(decoder.Decode(unit.bytes.data(), unit.bytes.size(), i * 33333), 0);
    ASSERT_EQ(decoded.size(), before + 1) << "frame " << i;
    const KivoVideoFrame& out = decoded.back();
    ASSERT_EQ(out.width(), 640);
    ASSERT_EQ(out.height(), 360);
    EXPECT_EQ(ReadIndex(out.buffer->dataY(), out.buffer->strideY(), 640, 360), 1000 + i);
    const std::vector<uint8_t> original = IndexedI420(640, 360, 1000 + i);
    worst = std::min(worst, LumaPsnr(original.data(), out.buffer->dataY(), 640, 360));
    double du = 0, dv = 0;
    for (int y = 0; y < 180; ++y)
      for (int x = 0; x < 320; ++x) {
        // Chroma is read with a row step of 320, the width of a 640-wide picture's chroma plane.
        du += std::abs(int(out.buffer->dataU()[y * 320 + x]) - int(PatternU(x, y)));
        dv += std::abs(int(out.buffer->dataV()[y * 320 + x]) - int(PatternV(x, y)));
      }
    EXPECT_LT(du / (320 * 180), 4.0) << "frame " << i;
    EXPECT_LT(dv / (320 * 180), 4.0) << "frame " << i;
  }
  EXPECT_GT(worst, 30.0);
  EXPECT_EQ(sinks.linesWith("InitDecode, i_threads:2 width:640 height:360").size(), 1u);
}

// Each frame's index is the current decode count, so every input differs. The decoder logs at
// frame 301 and again at 602, once every 301 frames. The encoder logs at 300 and 600, giving two
// lines.
TEST(VideoCodecs, DecoderLogsTheSizeOncePer301Frames) {
  RecordingSinks sinks;
  H264EncoderImpl encoder(CatalogFormat());
  Collector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  const KivoVideoCodec codec = Codec(320, 240, 30, 300, 300);
  ASSERT_EQ(encoder.InitEncode(&codec, 1, 1200), 0);
  H264DecoderImpl decoder;
  ASSERT_EQ(decoder.InitDecode(&codec, 1), 0);
  int decoded = 0;
  decoder.RegisterDecodeCompleteCallback([&](const KivoVideoFrame&) { ++decoded; });
  auto run = [&](int n) {
    for (int i = 0; i < n; ++i) {
      encoder.Encode(Frame(320, 240, static_cast<uint32_t>(decoded)), nullptr);
      decoder.Decode(collector.units.back().bytes.data(), collector.units.back().bytes.size(), 0);
    }
  };
  run(300);
  EXPECT_EQ(decoded, 300);
  EXPECT_TRUE(sinks.linesWith("H264 decoding, width:").empty());
  run(1);
  EXPECT_EQ(sinks.linesWith("H264 decoding, width:320 height:240").size(), 1u);
  run(300);
  EXPECT_EQ(sinks.linesWith("H264 decoding, width:").size(), 1u);
  run(1);
  EXPECT_EQ(sinks.linesWith("H264 decoding, width:").size(), 2u);
  // The encoder logs every 300th frame.
  EXPECT_EQ(sinks.linesWith("H264EncoderImpl encoding, size: ").size(), 2u);
}

// CreateVideoEncoder matches the name regardless of case, so "h264" gives an encoder. VP8 gives
// none.
TEST(VideoCodecs, CatalogHoldsOneConstrainedHighEntry) {
  LocalEncoderCatalog catalog;
  ASSERT_EQ(catalog.GetSupportedFormats().size(), 1u);
  const KivoSdpVideoFormat& f = catalog.GetSupportedFormats()[0];
  EXPECT_EQ(f.name, "H264");
  EXPECT_EQ(f.parameters.at("profile-level-id"), "640c1f");
  EXPECT_EQ(f.parameters.at("level-asymmetry-allowed"), "1");
  EXPECT_EQ(f.parameters.count("packetization-mode"), 0u);
  EXPECT_NE(catalog.CreateVideoEncoder({"h264", {}}), nullptr);
  EXPECT_EQ(catalog.CreateVideoEncoder({"VP8", {}}), nullptr);
}

// Only the profile is compared. 640c2a differs from 640c1f only in its level byte and matches, and
// hex case is ignored. Baseline, high, an absent id and an unreadable id each log "profile not
// matched". A different name never reaches the profile check.
TEST(VideoCodecs, FindMatchingCodecComparesProfilesNotLevels) {
  struct Case {
    KivoSdpVideoFormat wanted;
    bool found;
    bool profileLine;
  } cases[] = {
      {{"h264", {{"profile-level-id", "42e01f"}}}, false, true},  // constrained baseline
      {{"H264", {{"profile-level-id", "64001f"}}}, false, true},  // high
      {{"H264", {{"profile-level-id", "640c2a"}}}, true, false},  // constrained high, level 4.2
      {{"h264", {{"profile-level-id", "640C1F"}}}, true, false},
      {{"H264", {}}, false, true},                                 // absent: constrained baseline
      {{"H264", {{"profile-level-id", "zz"}}}, false, true},
      {{"VP8", {}}, false, false},
  };
  const LocalEncoderCatalog catalog;
  for (const Case& c : cases) {
    // A fresh sink for each case keeps the line counts to that case alone.
    RecordingSinks sinks;
    const auto match = FindMatchingCodec(catalog.GetSupportedFormats(), c.wanted);
    EXPECT_EQ(match.has_value(), c.found) << c.wanted.name;
    if (match) {
      EXPECT_EQ(match->parameters.at("profile-level-id"), "640c1f");
    }
    EXPECT_EQ(sinks.linesWith("FindMatchingCodec, h264 profile not matched").size(), c.profileLine ? 1u : 0u);
    EXPECT_EQ(sinks.linesWith("FindMatchingCodec, target codec name:" + c.wanted.name).size(), 1u);
    EXPECT_EQ(sinks.linesWith("FindMatchingCodec, candidate codec name:H264").size(), 1u);
    EXPECT_EQ(sinks.linesWith("FindMatchingCodec, find matching codec done").size(), c.found ? 1u : 0u);
  }
}

// The name comes from the rtpmap of the requested payload type, with its case kept. Parameters
// come from that type's fmtp, split on ';' and '='. Spaces after ';' are dropped, and the "1020"
// line is not taken for 102.
TEST(VideoCodecs, OfferedFormatIsReadAsWritten) {
  const std::vector<std::pair<std::string, std::string>> attributes{
      {"rtpmap", "100 H264/90000"},
      {"rtpmap", "102 h264/90000"},
      {"fmtp", "100 profile-level-id=42e01f;level-asymmetry-allowed=1;packetization-mode=1"},
      {"fmtp", "102 profile-level-id=640c2a; level-asymmetry-allowed=1"},
      {"fmtp", "1020 profile-level-id=640c1f"},
      {"rtcp-fb", "102 nack pli"},
      {"fmtp", "96 =x;;novalue;=;profile-level-id="},
  };
  const KivoSdpVideoFormat a = KivoOfferedVideoFormat(attributes, 100);
  EXPECT_EQ(a.name, "H264");
  EXPECT_EQ(a.parameters.at("profile-level-id"), "42e01f");
  EXPECT_EQ(a.parameters.at("packetization-mode"), "1");
  const KivoSdpVideoFormat b = KivoOfferedVideoFormat(attributes, 102);
  EXPECT_EQ(b.name, "h264");
  EXPECT_EQ(b.parameters.at("profile-level-id"), "640c2a");
  EXPECT_EQ(b.parameters.at("level-asymmetry-allowed"), "1");
  // Only the two keys from its own fmtp line are present. The rtcp-fb line adds nothing.
  EXPECT_EQ(b.parameters.size(), 2u);
  EXPECT_TRUE(FindMatchingCodec(LocalEncoderCatalog().GetSupportedFormats(), b).has_value());
  // Payload type 96 has no rtpmap, so the name stays empty. The broken fmtp still yields
  // profile-level-id with an empty value, and the format matches nothing.
  const KivoSdpVideoFormat odd = KivoOfferedVideoFormat(attributes, 96);
  EXPECT_TRUE(odd.name.empty());
  EXPECT_EQ(odd.parameters.count("profile-level-id"), 1u);
  EXPECT_EQ(odd.parameters.at("profile-level-id"), "");
  EXPECT_FALSE(FindMatchingCodec(LocalEncoderCatalog().GetSupportedFormats(), odd).has_value());
}

}  // namespace
