// The receive stream's key frames: it decodes nothing before a complete key frame — at the start
// and again after a loss — and asks the far end for one (an upstream force-key-unit event, which
// webrtcbin's RTP session sends as a PLI) at most every 200 ms while it waits. A stream whose
// first key frame was lost would otherwise show no picture until the sender's encoder puts in its
// own key frame, 20 seconds' worth of frames later.
#include "kivo_codec_catalog.h"
#include "kivo_h264_encoder_impl.h"
#include "kivo_video_streams.h"
#include "video_pattern.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/video/video-event.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

using namespace kivo;
using namespace kivo::testsupport;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 320, kHeight = 240;

// The far end: pictures with their index in the luma blocks, encoded by the library's encoder,
// each NAL unit in one RTP packet (single-NAL-unit mode, as the send stream's payloader).
class FarEnd : public KivoEncodedImageCallback {
 public:
  FarEnd() : encoder_(LocalEncoderCatalog().GetSupportedFormats().front()) {
    KivoVideoCodec codec;
    codec.width = kWidth;
    codec.height = kHeight;
    codec.startBitrate = 500;
    codec.maxBitrate = 800;
    codec.minBitrate = 100;
    codec.maxFramerate = 25;
    encoder_.RegisterEncodeCompleteCallback(this);
    ok_ = encoder_.InitEncode(&codec, 1, kKivoMaxPayloadSize) == KIVO_CODEC_OK;
  }
  bool ok() const { return ok_; }

  // The RTP packets of picture index (a key frame when asked).
  std::vector<std::vector<uint8_t>> picture(uint32_t index, bool key) {
    const auto bytes = IndexedI420(kWidth, kHeight, index);
    KivoVideoFrame frame;
    frame.buffer = KivoI420Buffer::Copy(kWidth, kHeight, bytes.data(), kWidth, bytes.data() + kWidth * kHeight,
                                        kWidth / 2, bytes.data() + kWidth * kHeight + (kWidth / 2) * (kHeight / 2),
                                        kWidth / 2);
    frame.timestampUs = static_cast<int64_t>(index) * 40000;
    std::vector<KivoFrameType> types{key ? KivoFrameType::kVideoFrameKey : KivoFrameType::kVideoFrameDelta};
    packets_.clear();
    encoder_.Encode(frame, &types);
    return packets_;
  }

  int32_t OnEncodedImage(const KivoEncodedImage& image, const KivoCodecSpecificInfo&,
                         const KivoFragmentationHeader&) override {
    // NAL units between Annex B start codes.
    std::vector<std::pair<size_t, size_t>> units;
    const uint8_t* d = image.buffer;
    size_t start = SIZE_MAX;
    for (size_t i = 0; i + 2 < image.length; ++i) {
      if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
        if (start != SIZE_MAX) {
          size_t end = i;
          while (end > start && d[end - 1] == 0) --end;
          units.emplace_back(start, end);
        }
        start = i + 3;
        i += 2;
      }
    }
    if (start != SIZE_MAX) units.emplace_back(start, image.length);
    for (size_t u = 0; u < units.size(); ++u) {
      const size_t size = units[u].second - units[u].first;
      GstBuffer* buffer = gst_rtp_buffer_new_allocate(static_cast<guint>(size), 0, 0);
      GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
      gst_rtp_buffer_map(buffer, GST_MAP_WRITE, &rtp);
      gst_rtp_buffer_set_payload_type(&rtp, kKivoH264PayloadType);
      gst_rtp_buffer_set_ssrc(&rtp, 0x5151);
      gst_rtp_buffer_set_seq(&rtp, seq_++);
      gst_rtp_buffer_set_timestamp(&rtp, image.timestamp);
      gst_rtp_buffer_set_marker(&rtp, u + 1 == units.size());
      std::memcpy(gst_rtp_buffer_get_payload(&rtp), d + units[u].first, size);
      gst_rtp_buffer_unmap(&rtp);
      GstMapInfo map;
      gst_buffer_map(buffer, &map, GST_MAP_READ);
      packets_.emplace_back(map.data, map.data + map.size);
      gst_buffer_unmap(buffer, &map);
      gst_buffer_unref(buffer);
    }
    return 0;
  }

 private:
  H264EncoderImpl encoder_;
  bool ok_ = false;
  uint16_t seq_ = 1000;
  std::vector<std::vector<uint8_t>> packets_;
};

// The remote track: the indices of the decoded pictures.
class Pictures : public KivoVideoSink {
 public:
  void OnFrame(const KivoVideoFrame& frame) override {
    const int64_t index = ReadIndex(frame.buffer->dataY(), frame.buffer->strideY(), frame.width(), frame.height());
    std::lock_guard<std::mutex> lock(mutex_);
    indices_.push_back(index);
    cond_.notify_all();
  }
  bool waitFor(size_t count, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_until(lock, deadline, [&] { return indices_.size() >= count; });
  }
  std::vector<int64_t> indices() {
    std::lock_guard<std::mutex> lock(mutex_);
    return indices_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<int64_t> indices_;
};

// appsrc (the RTP that webrtcbin would hand over) → the receive stream; the key-frame requests
// that come back up to the source are recorded with their times.
class Receiver {
 public:
  Receiver() : stream_(&pictures) {
    gst_init(nullptr, nullptr);
    pipeline_ = gst_pipeline_new("video-receive");
    src_ = gst_element_factory_make("appsrc", nullptr);
    GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
                                        G_TYPE_STRING, "H264", "clock-rate", G_TYPE_INT, 90000, "payload", G_TYPE_INT,
                                        kKivoH264PayloadType, nullptr);
    g_object_set(src_, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, nullptr);
    gst_caps_unref(caps);
    gst_bin_add(GST_BIN(pipeline_), src_);
    GstPad* pad = gst_element_get_static_pad(src_, "src");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
          if (gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info))) {
            auto* self = static_cast<Receiver*>(data);
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->requests_.push_back(Clock::now());
            self->cond_.notify_all();
          }
          return GST_PAD_PROBE_OK;
        },
        this, nullptr);
    attached_ = stream_.attach(pipeline_, pad);
    gst_object_unref(pad);
    playing_ = gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  }
  ~Receiver() {
    stream_.stop();
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
  bool ready() const { return attached_ && playing_; }

  void push(const std::vector<std::vector<uint8_t>>& packets) {
    for (const auto& p : packets)
      gst_app_src_push_buffer(GST_APP_SRC(src_), gst_buffer_new_memdup(p.data(), p.size()));
  }
  size_t requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
  }
  std::vector<Clock::time_point> requestTimes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  bool waitForRequests(size_t count, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_until(lock, deadline, [&] { return requests_.size() >= count; });
  }

  Pictures pictures;
  KivoVideoReceiveStream& stream() { return stream_; }

 private:
  KivoVideoReceiveStream stream_;
  GstElement* pipeline_ = nullptr;
  GstElement* src_ = nullptr;
  bool attached_ = false, playing_ = false;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<Clock::time_point> requests_;
};

// After the key frame, every picture decoded carries the index that was sent, in order.
void ExpectIndicesFrom(const std::vector<int64_t>& got, int64_t first, size_t count) {
  ASSERT_GE(got.size(), count);
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(got[i], first + static_cast<int64_t>(i)) << "picture " << i;
}

// The first key frame never arrived (lost before the call's transport was up, as a guest's first
// picture can be): P pictures only, then — once asked — a key frame.
TEST(KivoVideoReceiveKeyFrames, StreamWithoutItsFirstKeyFrameAsksForOneUntilItComes) {
  const auto deadline = Clock::now() + 30s;
  FarEnd far;
  ASSERT_TRUE(far.ok());
  Receiver r;
  ASSERT_TRUE(r.ready());
  far.picture(0, true);  // lost on the way
  uint32_t index = 1;
  // P pictures until two requests came back (one picture each 40 ms, as a sender at 25/s).
  while (r.requests() < 2 && Clock::now() < deadline) {
    r.push(far.picture(index++, false));
    r.waitForRequests(r.requests() + 1, std::min(deadline, Clock::now() + 40ms));
  }
  const auto times = r.requestTimes();
  ASSERT_GE(times.size(), 2u) << "no key frame asked for in " << index << " pictures";
  EXPECT_GE(times[1] - times[0], std::chrono::milliseconds(KivoVideoReceiveStream::kKeyFrameRequestIntervalMs) - 5ms);
  EXPECT_TRUE(r.pictures.indices().empty()) << "a picture was decoded without its key frame";
  EXPECT_GE(r.stream().accessUnitsWithoutKeyFrame(), 2u);

  // The far end's answer: a key frame, then P pictures — all decoded with their own index.
  const uint32_t key = index;
  r.push(far.picture(index++, true));
  for (int i = 0; i < 4; ++i) r.push(far.picture(index++, false));
  ASSERT_TRUE(r.pictures.waitFor(5, deadline));
  ExpectIndicesFrom(r.pictures.indices(), key, 5);
  // No more requests once decoding runs.
  const size_t asked = r.requests();
  for (int i = 0; i < 8; ++i) r.push(far.picture(index++, false));
  ASSERT_TRUE(r.pictures.waitFor(13, deadline));
  EXPECT_EQ(r.requests(), asked);
}

// Packets lost in the middle of the call: pictures that refer to the lost one are not shown
// (they would carry wrong contents until the next key frame); one is asked for at once.
struct LossCase {
  const char* name;
  size_t lostPicture;  // of the P pictures after the first key frame
  enum Where { kFirst, kLast, kMiddle } where;  // which packet of the picture (kLast: the marker)
};

std::vector<std::vector<uint8_t>>::iterator Lost(std::vector<std::vector<uint8_t>>& packets, LossCase::Where where) {
  return where == LossCase::kFirst ? packets.begin()
                                   : where == LossCase::kLast ? packets.end() - 1 : packets.begin() + packets.size() / 2;
}

class KivoVideoReceiveLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(KivoVideoReceiveLoss, PicturesAfterALossWaitForTheKeyFrameAskedFor) {
  const auto deadline = Clock::now() + 30s;
  FarEnd far;
  ASSERT_TRUE(far.ok());
  Receiver r;
  ASSERT_TRUE(r.ready());
  uint32_t index = 0;
  r.push(far.picture(index++, true));
  for (size_t i = 0; i < 5; ++i) {
    auto packets = far.picture(index++, false);
    if (i == GetParam().lostPicture) packets.erase(Lost(packets, GetParam().where));
    r.push(packets);
  }
  for (int i = 0; i < 3; ++i) r.push(far.picture(index++, false));
  ASSERT_TRUE(r.waitForRequests(1, deadline));
  ASSERT_TRUE(r.pictures.waitFor(1 + GetParam().lostPicture, deadline));
  // The pictures before the loss, and nothing after it.
  const auto before = r.pictures.indices();
  ExpectIndicesFrom(before, 0, 1 + GetParam().lostPicture);
  // The first pictures after the gap may already be in the decoder: nothing shown carries a
  // wrong index, and what was decoded after the lost picture ends before the key frame.
  const uint32_t key = index;
  r.push(far.picture(index++, true));
  for (int i = 0; i < 3; ++i) r.push(far.picture(index++, false));
  ASSERT_TRUE(r.pictures.waitFor(before.size() + 4, deadline));
  const auto got = r.pictures.indices();
  for (size_t i = 1 + GetParam().lostPicture; i < got.size(); ++i)
    EXPECT_GE(got[i], static_cast<int64_t>(key)) << "picture " << got[i] << " decoded after the loss";
  ExpectIndicesFrom(std::vector<int64_t>(got.end() - 4, got.end()), key, 4);
}

// A key frame with a packet lost in its middle is not a start: the parameter sets came, the
// picture did not. It is not shown, and a key frame is asked for again.
TEST(KivoVideoReceiveKeyFrames, KeyFrameWithALostPacketIsNotShownAndAnotherIsAskedFor) {
  const auto deadline = Clock::now() + 30s;
  FarEnd far;
  ASSERT_TRUE(far.ok());
  Receiver r;
  ASSERT_TRUE(r.ready());
  uint32_t index = 0;
  r.push(far.picture(index++, true));
  r.push(far.picture(index++, false));
  ASSERT_TRUE(r.pictures.waitFor(2, deadline));
  // A key frame (as asked for after a loss) whose middle packet is lost, and P pictures after it.
  auto damaged = far.picture(index++, true);
  ASSERT_GT(damaged.size(), 3u);
  damaged.erase(damaged.begin() + static_cast<long>(damaged.size() / 2));
  r.push(damaged);
  for (int i = 0; i < 3; ++i) r.push(far.picture(index++, false));
  ASSERT_TRUE(r.waitForRequests(1, deadline));
  // A whole key frame: shown, and what follows it.
  const uint32_t key = index;
  r.push(far.picture(index++, true));
  for (int i = 0; i < 3; ++i) r.push(far.picture(index++, false));
  ASSERT_TRUE(r.pictures.waitFor(6, deadline));
  const auto got = r.pictures.indices();
  ExpectIndicesFrom(got, 0, 2);
  ExpectIndicesFrom(std::vector<int64_t>(got.begin() + 2, got.end()), key, 4);
  EXPECT_EQ(got.size(), 6u);
  EXPECT_GE(r.stream().packetsMissing(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, KivoVideoReceiveLoss,
                         ::testing::Values(LossCase{"FirstPacketOfSecondPicture", 1, LossCase::kFirst},
                                           LossCase{"LastPacketOfThirdPicture", 2, LossCase::kLast},
                                           LossCase{"MiddlePacketOfFirstPicture", 0, LossCase::kMiddle}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
