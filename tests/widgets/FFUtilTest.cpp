// FFmpeg format and encoder lists against the installed FFmpeg 5.1.
#include "FFUtil.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <map>
#include <set>
#include <string>

namespace {

// The fixture calls ff_init once per suite, and each test gets its own list from
// ff_format_supported that TearDown frees. Pointers returned by Find are therefore only valid
// inside one test.
class FFUtilTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ff_init(); }
  void SetUp() override { formats = ff_format_supported(); }
  void TearDown() override { ff_format_desc_free(formats); }

  // Walks the linked list through ff_format_desc_next and compares names exactly, returning
  // nullptr when nothing matches. Callers can pass that null straight on, because the accessors
  // accept nullptr (see AccessorsAcceptNoRecord).
  const ff_format_desc* Find(const char* name) const {
    for (const ff_format_desc* d = formats; d; d = ff_format_desc_next(d))
      if (std::string(ff_format_desc_name(d)) == name)
        return d;
    return nullptr;
  }

  const ff_format_desc* formats = nullptr;
};

// A muxer counts as a device only when its private AVClass has one of the three device output
// categories. A muxer with no priv_class is never a device, so classless muxers fall into the
// must-be-listed branch of the tests.
bool IsDevice(const AVOutputFormat* f) {
  if (!f->priv_class)
    return false;
  const AVClassCategory c = f->priv_class->category;
  return c == AV_CLASS_CATEGORY_DEVICE_VIDEO_OUTPUT || c == AV_CLASS_CATEGORY_DEVICE_AUDIO_OUTPUT ||
         c == AV_CLASS_CATEGORY_DEVICE_OUTPUT;
}

// The list must hold every registered muxer that is not an output device and none of the devices.
// It also spot-checks the mp4 record's MIME type, extensions, default codec ids and default
// encoder names.
TEST_F(FFUtilTest, FormatsListEveryMuxerButOutputDevices) {
  ASSERT_NE(formats, nullptr);
  for (const char* name : {"mp4", "flv", "matroska", "mov", "mpegts"})
    EXPECT_NE(Find(name), nullptr) << name;

  // Names go into a set, so count() returns only 0 or 1 and duplicate names in the list would not
  // be noticed.
  std::set<std::string> listed;
  for (const ff_format_desc* d = formats; d; d = ff_format_desc_next(d))
    listed.insert(ff_format_desc_name(d));

  int devices = 0;
  int withoutClass = 0;
  void* opaque = nullptr;
  // av_muxer_iterate advances the opaque cursor, which starts at nullptr, and returns null after
  // the last registered muxer.
  while (const AVOutputFormat* f = av_muxer_iterate(&opaque)) {
    if (IsDevice(f)) {
      ++devices;
      EXPECT_EQ(listed.count(f->name), 0u) << f->name;
    } else {
      EXPECT_EQ(listed.count(f->name), 1u) << f->name;
      if (!f->priv_class)
        ++withoutClass;
    }
  }
  EXPECT_GT(devices, 0);  // libavdevice's muxers (alsa, pulse, xv, ...) exist and are skipped
  // Requires at least one classless muxer, so the null priv_class path of IsDevice is actually
  // exercised and not passed vacuously.
  EXPECT_GT(withoutClass, 0);

  const ff_format_desc* mp4 = Find("mp4");
  EXPECT_STREQ(ff_format_desc_mime_type(mp4), "video/mp4");
  EXPECT_STREQ(ff_format_desc_extensions(mp4), "mp4");
  EXPECT_TRUE(ff_format_desc_has_audio(mp4));
  EXPECT_TRUE(ff_format_desc_has_video(mp4));
  EXPECT_EQ(ff_format_desc_audio(mp4), AV_CODEC_ID_AAC);
  EXPECT_EQ(ff_format_desc_video(mp4), AV_CODEC_ID_H264);
  EXPECT_STREQ(ff_format_desc_get_default_name(mp4, FF_CODEC_AUDIO), "aac");
  EXPECT_STREQ(ff_format_desc_get_default_name(mp4, FF_CODEC_VIDEO), "libx264");
  EXPECT_EQ(ff_format_desc_get_default_name(mp4, FF_CODEC_UNKNOWN), nullptr);
}

// Two rules hold for every format. When the default video codec id has no encoder in this build,
// the default video name is the format's own name. When there is no default audio codec, there is
// no audio name and has_audio is false.
TEST_F(FFUtilTest, DefaultEncoderNameFallsBackToFormatName) {
  int checked = 0;
  for (const ff_format_desc* d = formats; d; d = ff_format_desc_next(d)) {
    const int video = ff_format_desc_video(d);
    // The accessor returns an int, so it is cast to AVCodecID before the encoder lookup.
    if (video != AV_CODEC_ID_NONE && !avcodec_find_encoder(AVCodecID(video))) {
      EXPECT_STREQ(ff_format_desc_get_default_name(d, FF_CODEC_VIDEO), ff_format_desc_name(d));
      ++checked;
    }
    if (ff_format_desc_audio(d) == AV_CODEC_ID_NONE) {
      EXPECT_EQ(ff_format_desc_get_default_name(d, FF_CODEC_AUDIO), nullptr) << ff_format_desc_name(d);
      EXPECT_FALSE(ff_format_desc_has_audio(d));
    }
  }
  // Guards against a build where every default video codec has an encoder, which would make the
  // loop check nothing.
  EXPECT_GT(checked, 0);
}

// The mp4 encoder list must follow libavcodec's descriptor order. libx264 and aac are its base
// entries, and the other H.264 encoders are aliases of libx264.
TEST_F(FFUtilTest, Mp4EncodersWithAliasFlagsInDescriptorOrder) {
  const ff_codec_desc* codecs = ff_codec_supported(Find("mp4"));
  ASSERT_NE(codecs, nullptr);
  std::map<std::string, const ff_codec_desc*> byName;
  int lastDescriptor = -1;
  std::map<int, int> descriptorIndex;
  int n = 0;
  // Maps each codec id to its position in the descriptor sequence.
  // avcodec_descriptor_next(nullptr) yields the first descriptor.
  for (const AVCodecDescriptor* d = avcodec_descriptor_next(nullptr); d; d = avcodec_descriptor_next(d))
    descriptorIndex[d->id] = n++;
  for (const ff_codec_desc* c = codecs; c; c = ff_codec_desc_next(c)) {
    byName[ff_codec_desc_name(c)] = c;
    const int index = descriptorIndex[ff_codec_desc_id(c)];
    // Non-decreasing, not strictly increasing: several encoders share one id and so one index. For
    // example, libx264 and another H.264 encoder both get H.264's index.
    EXPECT_GE(index, lastDescriptor) << ff_codec_desc_name(c);
    lastDescriptor = index;
    // Each listed name must resolve by name to a real encoder, not to a decoder.
    const AVCodec* encoder = avcodec_find_encoder_by_name(ff_codec_desc_name(c));
    ASSERT_NE(encoder, nullptr);
    EXPECT_TRUE(av_codec_is_encoder(encoder));
  }

  // Asserted before byName[] is used, because operator[] would otherwise insert a null entry and
  // the checks would run on null.
  ASSERT_TRUE(byName.count("libx264"));
  EXPECT_FALSE(ff_codec_desc_is_alias(byName["libx264"]));
  EXPECT_EQ(ff_codec_desc_base_name(byName["libx264"]), nullptr);
  EXPECT_EQ(ff_codec_desc_type(byName["libx264"]), FF_CODEC_VIDEO);
  EXPECT_EQ(ff_codec_desc_id(byName["libx264"]), AV_CODEC_ID_H264);
  ASSERT_TRUE(byName.count("aac"));
  EXPECT_FALSE(ff_codec_desc_is_alias(byName["aac"]));
  EXPECT_EQ(ff_codec_desc_type(byName["aac"]), FF_CODEC_AUDIO);

  // Every other H.264 encoder is an alias of libx264.
  int aliases = 0;
  for (const auto& [name, c] : byName) {
    if (ff_codec_desc_id(c) == AV_CODEC_ID_H264 && name != "libx264") {
      EXPECT_TRUE(ff_codec_desc_is_alias(c)) << name;
      EXPECT_STREQ(ff_codec_desc_base_name(c), "libx264") << name;
      ++aliases;
    }
  }
  EXPECT_GT(aliases, 0);
  EXPECT_EQ(byName.count("pcm_s16le"), 0u);  // MP4 has no tag for it
  ff_codec_desc_free(codecs);
}

// Muxers that have no codec_tag table and are not devices must get no encoder list at all.
TEST_F(FFUtilTest, FormatWithoutCodecTagsHasNoEncoders) {
  int checked = 0;
  void* opaque = nullptr;
  while (const AVOutputFormat* f = av_muxer_iterate(&opaque)) {
    if (f->codec_tag || IsDevice(f))
      continue;
    EXPECT_EQ(ff_codec_supported(Find(f->name)), nullptr) << f->name;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// Every accessor accepts a null record. Strings come back null, ids 0, flags false and the type
// FF_CODEC_UNKNOWN, and both free functions do nothing. The last two checks map H.264 to "libx264"
// and AV_CODEC_ID_NONE to null.
TEST(FFUtilNullTest, AccessorsAcceptNoRecord) {
  EXPECT_EQ(ff_format_desc_name(nullptr), nullptr);
  EXPECT_EQ(ff_format_desc_long_name(nullptr), nullptr);
  EXPECT_EQ(ff_format_desc_mime_type(nullptr), nullptr);
  EXPECT_EQ(ff_format_desc_extensions(nullptr), nullptr);
  EXPECT_FALSE(ff_format_desc_has_audio(nullptr));
  EXPECT_FALSE(ff_format_desc_has_video(nullptr));
  EXPECT_EQ(ff_format_desc_audio(nullptr), 0);
  EXPECT_EQ(ff_format_desc_video(nullptr), 0);
  EXPECT_EQ(ff_format_desc_get_default_name(nullptr, FF_CODEC_AUDIO), nullptr);
  EXPECT_EQ(ff_format_desc_next(nullptr), nullptr);
  ff_format_desc_free(nullptr);
  EXPECT_EQ(ff_codec_supported(nullptr), nullptr);
  EXPECT_EQ(ff_codec_desc_name(nullptr), nullptr);
  EXPECT_EQ(ff_codec_desc_long_name(nullptr), nullptr);
  EXPECT_EQ(ff_codec_desc_base_name(nullptr), nullptr);
  EXPECT_EQ(ff_codec_desc_id(nullptr), 0);
  EXPECT_FALSE(ff_codec_desc_is_alias(nullptr));
  EXPECT_EQ(ff_codec_desc_type(nullptr), FF_CODEC_UNKNOWN);
  EXPECT_EQ(ff_codec_desc_next(nullptr), nullptr);
  ff_codec_desc_free(nullptr);
  EXPECT_STREQ(ff_codec_name_from_id(AV_CODEC_ID_H264), "libx264");
  EXPECT_EQ(ff_codec_name_from_id(AV_CODEC_ID_NONE), nullptr);
}

}  // namespace
