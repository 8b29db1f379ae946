#include "answerer_video.h"

#include "video_pattern.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/video/video.h>

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <x264.h>

namespace kivo::testsupport {

namespace {

GstFlowReturn OnSample(GstAppSink* sink, gpointer data) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_OK;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    static_cast<AnswererVideoReceiver*>(data)->onAccessUnit(map.data, map.size);
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

GstPadProbeReturn OnRtpBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (buffer && gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
    static_cast<AnswererVideoReceiver*>(data)->onRtp(gst_rtp_buffer_get_timestamp(&rtp),
                                                     gst_rtp_buffer_get_marker(&rtp));
    gst_rtp_buffer_unmap(&rtp);
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn OnSenderUpstreamEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event && gst_video_event_is_force_key_unit(event)) static_cast<AnswererVideoSender*>(data)->forceKeyFrame();
  return GST_PAD_PROBE_OK;
}

bool HasIdr(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 3 < size; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1f) == 5) return true;
  return false;
}

}  // namespace

AnswererVideoReceiver::~AnswererVideoReceiver() {
  // The owner stops the pipeline first, so no picture is being decoded. The decoder was last
  // used on a streaming thread under the lock: taking it here orders the release after that use
  // (GStreamer ends its streaming threads in ways the race detector does not see).
  std::lock_guard<std::mutex> lock(mutex_);
  if (decoder_) avcodec_free_context(&decoder_);
  if (depay_) gst_object_unref(depay_);
}

bool AnswererVideoReceiver::attach(GstElement* pipeline, GstPad* pad) {
  GstElement* depay = gst_element_factory_make("rtph264depay", nullptr);
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  GstCaps* caps = gst_caps_from_string("video/x-h264,stream-format=byte-stream,alignment=au");
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = OnSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
  gst_bin_add_many(GST_BIN(pipeline), depay, filter, sink, nullptr);
  gst_element_link_many(depay, filter, sink, nullptr);
  gst_element_sync_state_with_parent(sink);
  gst_element_sync_state_with_parent(filter);
  gst_element_sync_state_with_parent(depay);
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, OnRtpBuffer, this, nullptr);
  GstPad* depaySink = gst_element_get_static_pad(depay, "sink");
  const bool ok = gst_pad_link(pad, depaySink) == GST_PAD_LINK_OK;
  gst_object_unref(depaySink);
  std::lock_guard<std::mutex> lock(mutex_);
  depay_ = GST_ELEMENT(gst_object_ref(depay));
  return ok;
}

void AnswererVideoReceiver::onRtp(uint32_t timestamp, bool marker) {
  if (!marker) return;
  std::lock_guard<std::mutex> lock(mutex_);
  rtp_.push_back(timestamp);
}

void AnswererVideoReceiver::onAccessUnit(const uint8_t* data, size_t size) {
  // As a media server does: until a first picture decodes (its key frame may
  // have been lost, or have come before this branch was linked), it asks the
  // sender for a key frame now and then.
  if (decodeAccessUnit(data, size)) requestKeyFrame();
}

bool AnswererVideoReceiver::decodeAccessUnit(const uint8_t* data, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!decoder_) {
    decoder_ = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
    if (!decoder_ || avcodec_open2(decoder_, avcodec_find_decoder(AV_CODEC_ID_H264), nullptr) < 0) return false;
  }
  AVPacket* packet = av_packet_alloc();
  packet->data = const_cast<uint8_t*>(data);
  packet->size = static_cast<int>(size);
  const bool idr = HasIdr(data, size);
  if (avcodec_send_packet(decoder_, packet) == 0) {
    AVFrame* frame = av_frame_alloc();
    while (avcodec_receive_frame(decoder_, frame) == 0) {
      Frame f;
      f.width = frame->width;
      f.height = frame->height;
      f.idr = idr;
      f.index = ReadIndex(frame->data[0], frame->linesize[0], frame->width, frame->height);
      double sum = 0;
      for (int y = 0; y < frame->height; y += 4)
        for (int x = 0; x < frame->width; x += 4) sum += frame->data[0][y * frame->linesize[0] + x];
      f.lumaMean = sum / (((frame->height + 3) / 4) * ((frame->width + 3) / 4));
      frames_.push_back(f);
      av_frame_unref(frame);
    }
    av_frame_free(&frame);
  }
  packet->data = nullptr;
  packet->size = 0;
  av_packet_free(&packet);
  cond_.notify_all();
  // True: still no picture; the first such unit and every 15th after it ask.
  return frames_.empty() && undecodedUnits_++ % 15 == 0;
}

std::vector<AnswererVideoReceiver::Frame> AnswererVideoReceiver::frames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

std::vector<uint32_t> AnswererVideoReceiver::rtpTimestamps() {
  std::lock_guard<std::mutex> lock(mutex_);
  return rtp_;
}

bool AnswererVideoReceiver::waitForFrames(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cond_.wait_for(lock, timeout, [&] { return frames_.size() >= n; });
}

size_t AnswererVideoReceiver::requestKeyFrame() {
  GstElement* depay;
  size_t count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!depay_) return 0;
    depay = GST_ELEMENT(gst_object_ref(depay_));
    count = frames_.size();
  }
  GstPad* sink = gst_element_get_static_pad(depay, "sink");
  gst_pad_push_event(sink, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
  gst_object_unref(sink);
  gst_object_unref(depay);
  return count;
}

AnswererVideoSender::AnswererVideoSender(int width, int height, int fps) : width_(width), height_(height), fps_(fps) {}

AnswererVideoSender::~AnswererVideoSender() {
  stop();
  if (appsrc_) gst_object_unref(appsrc_);
}

GstPad* AnswererVideoSender::attach(GstElement* pipeline, GstElement* webrtc) {
  GstElement* src = gst_element_factory_make("appsrc", nullptr);
  GstElement* pay = gst_element_factory_make("rtph264pay", nullptr);
  GstCaps* caps =
      gst_caps_from_string("video/x-h264,stream-format=byte-stream,alignment=au,profile=constrained-high,level=(string)3.1");
  g_object_set(src, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, nullptr);
  gst_caps_unref(caps);
  // x264 repeats SPS and PPS in the stream before every IDR. With config-interval -1 the payloader
  // would also put them before each slice of an IDR, and the receiving depayloader ends an access
  // unit at every SPS: each key-frame slice would reach the decoder as a picture of its own.
  g_object_set(pay, "pt", 96, "config-interval", 0, nullptr);
  gst_bin_add_many(GST_BIN(pipeline), src, pay, nullptr);
  GstPad* paySink = gst_element_get_static_pad(pay, "sink");
  gst_pad_add_probe(paySink, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, OnSenderUpstreamEvent, this, nullptr);
  gst_object_unref(paySink);
  GstPad* sink = gst_element_request_pad_simple(webrtc, "sink_%u");
  GstPad* paySrc = gst_element_get_static_pad(pay, "src");
  const bool ok = sink && gst_element_link(src, pay) && gst_pad_link(paySrc, sink) == GST_PAD_LINK_OK;
  gst_object_unref(paySrc);
  gst_element_sync_state_with_parent(pay);
  gst_element_sync_state_with_parent(src);
  appsrc_ = GST_ELEMENT(gst_object_ref(src));
  if (!ok && sink) {
    gst_object_unref(sink);
    return nullptr;
  }
  return sink;
}

void AnswererVideoSender::start() {
  if (running_.exchange(true)) return;
  thread_ = std::thread([this] { run(); });
}

void AnswererVideoSender::stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

void AnswererVideoSender::run() {
  // H.264 4:2:0 codes even sizes only (its cropping works in pairs): an odd size goes out as
  // 4:4:4, its chroma the 4:2:0 pattern's samples repeated.
  const bool odd = (width_ | height_) & 1;
  const int csp = odd ? X264_CSP_I444 : X264_CSP_I420;
  x264_param_t param;
  x264_param_default_preset(&param, "veryfast", "zerolatency");
  param.i_csp = csp;
  param.i_width = width_;
  param.i_height = height_;
  param.i_fps_num = static_cast<uint32_t>(fps_);
  param.i_fps_den = 1;
  param.i_keyint_max = fps_;
  param.b_repeat_headers = 1;
  param.b_annexb = 1;
  // The engine's description keeps single-NAL-unit mode: every slice fits one packet.
  param.i_slice_max_size = 1200;
  // A modest, smooth rate: key frames in bursts of a few dozen packets, not hundreds.
  param.rc.i_rc_method = X264_RC_ABR;
  param.rc.i_bitrate = 2000;
  param.rc.i_vbv_max_bitrate = 2000;
  param.rc.i_vbv_buffer_size = 1000;
  param.i_log_level = X264_LOG_ERROR;
  x264_param_apply_profile(&param, odd ? "high444" : "high");
  x264_t* encoder = x264_encoder_open(&param);
  if (!encoder) return;
  x264_picture_t picture;
  x264_picture_alloc(&picture, csp, width_, height_);
  const auto interval = std::chrono::microseconds(1000000 / fps_);
  auto next = std::chrono::steady_clock::now();
  const int cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
  for (uint32_t index = 0; running_.load(); ++index) {
    const std::vector<uint8_t> frame = IndexedI420(width_, height_, index);
    const uint8_t* planes[3] = {frame.data(), frame.data() + width_ * height_,
                                frame.data() + width_ * height_ + cw * ch};
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) picture.img.plane[0][y * picture.img.i_stride[0] + x] = planes[0][y * width_ + x];
    for (int p = 1; p < 3; ++p) {
      const int outW = odd ? width_ : cw, outH = odd ? height_ : ch;
      for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x)
          picture.img.plane[p][y * picture.img.i_stride[p] + x] = odd ? planes[p][(y / 2) * cw + x / 2] : planes[p][y * cw + x];
    }
    picture.i_pts = index;
    picture.i_type = keyFrame_.exchange(false) ? X264_TYPE_IDR : X264_TYPE_AUTO;
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    const int size = x264_encoder_encode(encoder, &nals, &count, &picture, &out);
    if (size > 0) {
      GstBuffer* buffer = gst_buffer_new_memdup(nals[0].p_payload, static_cast<gsize>(size));
      if (gst_app_src_push_buffer(GST_APP_SRC(appsrc_), buffer) == GST_FLOW_OK) ++pushed_;
    }
    next += interval;
    std::this_thread::sleep_until(next);  // a live source: one picture per frame interval
  }
  x264_picture_clean(&picture);
  x264_encoder_close(encoder);
}

}  // namespace kivo::testsupport
