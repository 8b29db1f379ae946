// The send stream's buffer times: webrtcbin holds every buffer until its time on the pipeline's
// clock, so a picture's time must not lie after its hand-over to the stream. The first picture
// starts the encoder (tens to hundreds of milliseconds); the times of the later ones must not
// carry that start-up.
#include "kivo_handover.h"
#include "kivo_video_streams.h"
#include "video_pattern.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace kivo;
using namespace kivo::testsupport;

namespace {

// Records the time stamp of every buffer reaching pad, and takes the buffer. The record is handed
// to the streaming thread through GStreamer, and so is each buffer the stream timed (both marked as
// hand-overs for the thread checker).
struct PtsRecord {
  std::mutex* mutex;
  std::vector<GstClockTime>* times;
};
void TakePtsAt(GstPad* pad, std::mutex* mutex, std::vector<GstClockTime>* times) {
  auto* record = new PtsRecord{mutex, times};
  KivoHandOver(record);
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
        KivoTakeOver(data);
        auto* r = static_cast<PtsRecord*>(data);
        KivoTakeOver(GST_PAD_PROBE_INFO_BUFFER(info));
        {
          std::lock_guard<std::mutex> lock(*r->mutex);
          r->times->push_back(GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
        }
        KivoHandOver(data);
        return GST_PAD_PROBE_DROP;
      },
      record,
      [](gpointer data) {
        KivoTakeOver(data);
        delete static_cast<PtsRecord*>(data);
      });
}

GstClockTime RunningTime(GstElement* element) {
  GstClock* clock = gst_element_get_clock(element);
  if (!clock) return GST_CLOCK_TIME_NONE;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  return now - gst_element_get_base_time(element);
}

TEST(KivoVideoSendTiming, PicturesHandedOverBackToBackAreNotTimedAfterTheirHandOver) {
  gst_init(nullptr, nullptr);
  GstElement* pipeline = gst_pipeline_new("send-timing");
  GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
  ASSERT_NE(webrtc, nullptr);
  gst_bin_add(GST_BIN(pipeline), webrtc);
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

  KivoVideoSendSettings settings;
  settings.startBitrateKbps = 1000;
  settings.maxBitrateKbps = 1500;
  settings.minBitrateKbps = 300;
  KivoVideoSendStream stream(settings, 0x1234);
  GstCaps* caps = KivoVideoTransceiverCaps(0x1234);
  ASSERT_TRUE(stream.attach(pipeline, webrtc, caps));
  gst_caps_unref(caps);

  // What reaches the payloader (the encoder's output, as timed by the stream).
  std::mutex mutex;
  std::vector<GstClockTime> times;
  GstElement* pay = nullptr;
  {
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
      GstElement* e = GST_ELEMENT(g_value_get_object(&item));
      if (GstElementFactory* f = gst_element_get_factory(e))
        if (std::string(GST_OBJECT_NAME(f)) == "rtph264pay") pay = GST_ELEMENT(gst_object_ref(e));
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
  }
  ASSERT_NE(pay, nullptr);
  GstPad* paySink = gst_element_get_static_pad(pay, "sink");
  // Taken there: webrtcbin would hold the stream until a negotiation this test has no need of.
  TakePtsAt(paySink, &mutex, &times);

  // Five pictures handed over at once, their capture times 40 ms apart (a host whose pictures
  // were waiting): each one's time is at most the running time right after its hand-over.
  const int w = 640, h = 360;
  std::vector<GstClockTime> handedOverBy;
  for (uint32_t n = 0; n < 5; ++n) {
    const auto bytes = IndexedI420(w, h, n);
    KivoVideoFrame frame;
    frame.buffer = KivoI420Buffer::Copy(w, h, bytes.data(), w, bytes.data() + w * h, w / 2,
                                        bytes.data() + w * h + (w / 2) * (h / 2), w / 2);
    frame.timestampUs = 1000 + static_cast<int64_t>(n) * 40000;
    stream.OnFrame(frame);
    handedOverBy.push_back(RunningTime(webrtc));
  }
  EXPECT_EQ(stream.framesSent(), 5u);
  // The probe runs on the source's streaming thread: the buffers are waited for (bounded).
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (times.size() >= 5) break;
    }
    g_usleep(10000);
  }
  std::vector<GstClockTime> got;
  {
    std::lock_guard<std::mutex> lock(mutex);
    got = times;
  }
  ASSERT_EQ(got.size(), 5u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_LE(got[i], handedOverBy[i]) << "picture " << i << " is timed "
                                       << (static_cast<double>(got[i]) - static_cast<double>(handedOverBy[i])) / 1e6
                                       << " ms after its hand-over";
    if (i > 0) EXPECT_GE(got[i], got[i - 1]);
  }
  stream.stop();
  gst_object_unref(paySink);
  gst_object_unref(pay);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

// A picture handed over while the pipeline goes to PLAYING: the source already has the clock but
// not yet its base time (0 for a new element). The clock's absolute time must not be taken for
// the running time: webrtcbin would hold that picture, and every one behind it, for hours (seen
// as a rejoined call whose pictures never left).
TEST(KivoVideoSendTiming, PictureHandedOverBeforeTheSourcePlaysIsNotTimedOnTheAbsoluteClock) {
  gst_init(nullptr, nullptr);
  GstElement* pipeline = gst_pipeline_new("send-timing-start");
  GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
  ASSERT_NE(webrtc, nullptr);
  gst_bin_add(GST_BIN(pipeline), webrtc);
  KivoVideoSendSettings settings;
  settings.startBitrateKbps = 1000;
  settings.maxBitrateKbps = 1500;
  settings.minBitrateKbps = 300;
  KivoVideoSendStream stream(settings, 0x4321);
  GstCaps* caps = KivoVideoTransceiverCaps(0x4321);
  ASSERT_TRUE(stream.attach(pipeline, webrtc, caps));
  gst_caps_unref(caps);
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);

  GstElement* src = nullptr;
  GstElement* pay = nullptr;
  {
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
      GstElement* e = GST_ELEMENT(g_value_get_object(&item));
      if (GstElementFactory* f = gst_element_get_factory(e)) {
        if (std::string(GST_OBJECT_NAME(f)) == "rtph264pay") pay = GST_ELEMENT(gst_object_ref(e));
        if (std::string(GST_OBJECT_NAME(f)) == "appsrc") src = GST_ELEMENT(gst_object_ref(e));
      }
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
  }
  ASSERT_NE(pay, nullptr);
  ASSERT_NE(src, nullptr);
  std::mutex mutex;
  std::vector<GstClockTime> times;
  GstPad* paySink = gst_element_get_static_pad(pay, "sink");
  TakePtsAt(paySink, &mutex, &times);

  // The moment inside the change to PLAYING: the pipeline's clock handed to the source, its base
  // time not yet.
  GstClock* clock = gst_system_clock_obtain();
  gst_element_set_clock(src, clock);
  ASSERT_EQ(gst_element_get_base_time(src), 0u);
  const int w = 640, h = 360;
  const auto bytes = IndexedI420(w, h, 0);
  KivoVideoFrame frame;
  frame.buffer = KivoI420Buffer::Copy(w, h, bytes.data(), w, bytes.data() + w * h, w / 2,
                                      bytes.data() + w * h + (w / 2) * (h / 2), w / 2);
  frame.timestampUs = 1000;
  stream.OnFrame(frame);
  EXPECT_EQ(stream.framesSent(), 1u);
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!times.empty()) break;
    }
    g_usleep(10000);
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(times.size(), 1u);
    // Its time is at most the running time now (seconds at most, never the clock's hours).
    EXPECT_LE(times[0], RunningTime(webrtc)) << "picture timed at " << static_cast<double>(times[0]) / 1e9 << " s";
  }
  stream.stop();
  gst_object_unref(clock);
  gst_object_unref(paySink);
  gst_object_unref(pay);
  gst_object_unref(src);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

}  // namespace
