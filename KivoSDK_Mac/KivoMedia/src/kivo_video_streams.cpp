#include "kivo_video_streams.h"

#include "kivo_handover.h"
#include "kivo_log.h"
#include "kivo_rtc_log.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/video/video.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <chrono>
#include <thread>

namespace kivo {

GstCaps* KivoVideoTransceiverCaps(uint32_t ssrc) {
  const LocalEncoderCatalog catalog;
  const KivoSdpVideoFormat& format = catalog.GetSupportedFormats().front();
  GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
                                      G_TYPE_STRING, format.name.c_str(), "clock-rate", G_TYPE_INT, 90000, "payload",
                                      G_TYPE_INT, kKivoH264PayloadType, nullptr);
  GstStructure* s = gst_caps_get_structure(caps, 0);
  // The description lists the format parameters in field order: the profile first.
  auto profile = format.parameters.find("profile-level-id");
  if (profile != format.parameters.end())
    gst_structure_set(s, profile->first.c_str(), G_TYPE_STRING, profile->second.c_str(), nullptr);
  for (const auto& parameter : format.parameters)
    gst_structure_set(s, parameter.first.c_str(), G_TYPE_STRING, parameter.second.c_str(), nullptr);
  gst_structure_set(s, "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE, "rtcp-fb-ccm-fir", G_TYPE_BOOLEAN, TRUE, "ssrc",
                    G_TYPE_UINT, ssrc, nullptr);
  return caps;
}

namespace {

GstPadProbeReturn OnUpstreamEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
  KivoTakeOver(data);
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event && gst_video_event_is_force_key_unit(event)) static_cast<KivoVideoSendStream*>(data)->requestKeyFrame();
  KivoHandOver(data);  // back, for the stream's end
  return GST_PAD_PROBE_OK;
}

GstFlowReturn OnAccessUnitSample(GstAppSink* sink, gpointer data) {
  KivoTakeOver(data);
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_OK;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    const int64_t pts = GST_BUFFER_PTS_IS_VALID(buffer) ? static_cast<int64_t>(GST_BUFFER_PTS(buffer) / 1000) : 0;
    // The depayloader marks the first access unit after a sequence gap (or a lost packet).
    const bool discont = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    static_cast<KivoVideoReceiveStream*>(data)->onAccessUnit(map.data, map.size, pts, discont);
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  KivoHandOver(data);  // back, for the stream's end
  return GST_FLOW_OK;
}

// A complete key frame in Annex B: the sequence and picture parameter sets and an IDR slice (the
// parameter sets come first in a key frame's access unit, so one that holds them was received from
// its start).
bool IsCompleteKeyFrame(const uint8_t* data, size_t length) {
  bool sps = false, pps = false, idr = false;
  for (size_t i = 0; i + 3 < length; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const int type = data[i + 3] & 0x1f;
    sps = sps || type == 7;
    pps = pps || type == 8;
    idr = idr || type == 5;
    i += 2;
  }
  return sps && pps && idr;
}

// RTP packets on their way into the depayloader: the stream notes every gap in their numbering.
GstPadProbeReturn OnRtpIn(GstPad*, GstPadProbeInfo* info, gpointer data) {
  KivoTakeOver(data);
  auto* stream = static_cast<KivoVideoReceiveStream*>(data);
  auto note = [stream](GstBuffer* buffer) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return TRUE;
    stream->notePacket(gst_rtp_buffer_get_seq(&rtp));
    gst_rtp_buffer_unmap(&rtp);
    return TRUE;
  };
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
    note(GST_PAD_PROBE_INFO_BUFFER(info));
  } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    for (guint i = 0; i < gst_buffer_list_length(list); ++i) note(gst_buffer_list_get(list, i));
  }
  KivoHandOver(data);  // back, for the stream's end
  return GST_PAD_PROBE_OK;
}

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

KivoVideoSendStream::KivoVideoSendStream(const KivoVideoSendSettings& settings, uint32_t ssrc)
    : settings_(settings), ssrc_(ssrc) {}

// A stream goes once its pipeline has stopped (its streaming threads ended): what their last
// calls into it did comes first.
KivoVideoSendStream::~KivoVideoSendStream() {
  KivoTakeOver(this);
  stop();
  if (appsrc_) gst_object_unref(appsrc_);
}

bool KivoVideoSendStream::attach(GstElement* pipeline, GstElement* webrtc, GstCaps* preferences) {
  GstElement* src = gst_element_factory_make("appsrc", nullptr);
  GstElement* pay = gst_element_factory_make("rtph264pay", nullptr);
  if (!src || !pay) {
    if (src) gst_object_unref(src);
    if (pay) gst_object_unref(pay);
    return false;
  }
  // The payloader takes what the video transceiver's profile-level-id (640c1f) allows.
  GstCaps* caps = gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream", "alignment",
                                      G_TYPE_STRING, "au", "profile", G_TYPE_STRING, "constrained-high", "level",
                                      G_TYPE_STRING, "3.1", nullptr);
  g_object_set(src, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE, "max-bytes",
               static_cast<guint64>(8 * 1024 * 1024), nullptr);
  gst_caps_unref(caps);
  // Single-NAL-unit mode: no aggregation, and slices never exceed the payload size.
  g_object_set(pay, "pt", kKivoH264PayloadType, "ssrc", ssrc_, "mtu", static_cast<guint>(kKivoMaxPayloadSize + 200),
               "config-interval", 0, nullptr);
  gst_bin_add_many(GST_BIN(pipeline), src, pay, nullptr);
  GstPad* paySink = gst_element_get_static_pad(pay, "sink");
  KivoHandOver(this);  // to the threads that send key-frame requests upstream
  gst_pad_add_probe(paySink, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, OnUpstreamEvent, this, nullptr);
  gst_object_unref(paySink);
  // A pad requested before the first negotiation makes a transceiver of its own: that one
  // becomes the video transceiver, with the catalog's codec as its preferences.
  GstPadTemplate* templ = gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(webrtc), "sink_%u");
  GstPad* sinkPad = templ ? gst_element_request_pad(webrtc, templ, nullptr, nullptr) : nullptr;
  bool ok = gst_element_link(src, pay) && sinkPad;
  if (ok) {
    GObject* transceiver = nullptr;
    g_object_get(sinkPad, "transceiver", &transceiver, nullptr);
    if (transceiver) {
      g_object_set(transceiver, "codec-preferences", preferences, "direction",
                   GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
      g_object_unref(transceiver);
    }
    GstPad* paySrc = gst_element_get_static_pad(pay, "src");
    ok = transceiver && gst_pad_link(paySrc, sinkPad) == GST_PAD_LINK_OK;
    gst_object_unref(paySrc);
  }
  if (sinkPad) gst_object_unref(sinkPad);
  if (!ok) KLOGE("KivoVideoSendStream link to webrtcbin failed");
  gst_element_sync_state_with_parent(pay);
  gst_element_sync_state_with_parent(src);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    appsrc_ = GST_ELEMENT(gst_object_ref(src));
  }
  return ok;
}

void KivoVideoSendStream::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  encoder_.reset();
}

void KivoVideoSendStream::requestKeyFrame() {
  if (!keyFrameRequested_.exchange(true)) KLOGI("KivoVideoSendStream key frame requested by the far end");
}

void KivoVideoSendStream::OnFrame(const KivoVideoFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_ || !appsrc_ || !frame.buffer) return;
  ++framesIn_;
  // The pipeline's running time at the hand-over, before the encoder (and its first start) ran.
  // Only known once the source plays: while the pipeline goes to PLAYING the source already has
  // the clock but not yet its base time (0 for a new element), and the clock's absolute time,
  // taken for a running time, would hold this picture (and every one queued behind it) back
  // for hours.
  handOverRunningTimeNs_ = -1;
  GST_OBJECT_LOCK(appsrc_);
  const bool playing = GST_STATE(appsrc_) == GST_STATE_PLAYING;
  GstClock* clock = playing && GST_ELEMENT_CLOCK(appsrc_) ? GST_CLOCK(gst_object_ref(GST_ELEMENT_CLOCK(appsrc_))) : nullptr;
  const GstClockTime base = GST_ELEMENT_CAST(appsrc_)->base_time;
  GST_OBJECT_UNLOCK(appsrc_);
  if (clock) {
    const GstClockTime now = gst_clock_get_time(clock);
    handOverRunningTimeNs_ = now > base ? static_cast<int64_t>(now - base) : 0;
    gst_object_unref(clock);
  }
  if (!encoder_ || frame.width() != width_ || frame.height() != height_) {
    // A new picture size: the encoder starts again with it.
    if (encoder_) encoder_->Release();
    encoder_ = catalog_.CreateVideoEncoder(catalog_.GetSupportedFormats().front());
    KivoVideoCodec codec;
    codec.width = frame.width();
    codec.height = frame.height();
    codec.startBitrate = settings_.startBitrateKbps;
    codec.maxBitrate = settings_.maxBitrateKbps;
    codec.minBitrate = settings_.minBitrateKbps;
    codec.maxFramerate = settings_.maxFramerate;
    codec.keyFrameInterval = settings_.keyFrameIntervalMs;
    encoder_->setCpuOveruseDetection(settings_.cpuOveruseDetection);
    encoder_->RegisterEncodeCompleteCallback(this);
    const int32_t cores = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    if (encoder_->InitEncode(&codec, cores, kKivoMaxPayloadSize) != KIVO_CODEC_OK) {
      KLOGE("KivoVideoSendStream InitEncode %dx%d failed", frame.width(), frame.height());
      encoder_.reset();
      width_ = height_ = 0;
      return;
    }
    width_ = frame.width();
    height_ = frame.height();
    sentWidth_ = width_;
    sentHeight_ = height_;
    keyFrameRequested_ = true;
    if (targetBps_ != 0) applyRate();
  }
  std::vector<KivoFrameType> types{keyFrameRequested_.exchange(false) ? KivoFrameType::kVideoFrameKey
                                                                       : KivoFrameType::kVideoFrameDelta};
  currentTimestampUs_ = frame.timestampUs;
  const auto begin = std::chrono::steady_clock::now();
  encoder_->Encode(frame, &types);
  encodeUs_ += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count();
  ++framesEncoded_;
}

// Under mutex_.
void KivoVideoSendStream::applyRate() {
  if (!encoder_ || targetBps_ == 0) return;
  uint32_t fps = inputFps_;
  if (fps == 0) {
    fps = static_cast<uint32_t>(settings_.maxFramerate);
    RTC_LOGW("No frame rate estimate available,use default maxFramerate:%u", fps);
  }
  encoder_->SetRateAllocation(targetBps_, fps);
}

void KivoVideoSendStream::setRateAllocation(uint32_t bitrateBps, uint32_t inputFrameRate) {
  std::lock_guard<std::mutex> lock(mutex_);
  targetBps_ = bitrateBps;
  inputFps_ = inputFrameRate;
  applyRate();
}

int32_t KivoVideoSendStream::OnEncodedImage(const KivoEncodedImage& image, const KivoCodecSpecificInfo&,
                                            const KivoFragmentationHeader&) {
  // Called from Encode, under mutex_.
  if (!appsrc_ || image.length == 0) return 0;
  if (firstTimestampUs_ < 0) {
    // Anchored at the first picture's hand-over, not at the end of its encoding: webrtcbin holds
    // every buffer until its time on the pipeline's clock, and an anchor taken after the
    // encoder's start-up (tens to hundreds of milliseconds) delayed every later picture by as
    // much.
    firstTimestampUs_ = currentTimestampUs_;
    firstRunningTimeNs_ = handOverRunningTimeNs_ >= 0 ? static_cast<uint64_t>(handOverRunningTimeNs_) : 0;
  }
  GstBuffer* buffer = gst_buffer_new_memdup(image.buffer, image.length);
  // Capture times keep their distances on the wire (the RTP time stamps follow them), but never
  // lie after the picture's own hand-over (host time stamps that run fast would be held back).
  const int64_t offsetUs = std::max<int64_t>(0, currentTimestampUs_ - firstTimestampUs_);
  uint64_t pts = firstRunningTimeNs_ + static_cast<uint64_t>(offsetUs) * 1000;
  if (handOverRunningTimeNs_ >= 0) pts = std::min(pts, static_cast<uint64_t>(handOverRunningTimeNs_));
  GST_BUFFER_PTS(buffer) = pts;
  GST_BUFFER_DTS(buffer) = GST_BUFFER_PTS(buffer);
  if (image.frameType != KivoFrameType::kVideoFrameKey) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
  KivoHandOver(buffer);  // to the source's streaming thread, through its queue
  if (gst_app_src_push_buffer(GST_APP_SRC(appsrc_), buffer) == GST_FLOW_OK) ++framesSent_;
  return 0;
}

KivoVideoReceiveStream::KivoVideoReceiveStream(KivoVideoSink* track) : track_(track) {}

KivoVideoReceiveStream::~KivoVideoReceiveStream() {
  KivoTakeOver(this);
  stop();
}

bool KivoVideoReceiveStream::attach(GstElement* pipeline, GstPad* pad) {
  GstElement* depay = gst_element_factory_make("rtph264depay", nullptr);
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (!depay || !filter || !sink) {
    if (depay) gst_object_unref(depay);
    if (filter) gst_object_unref(filter);
    if (sink) gst_object_unref(sink);
    return false;
  }
  GstCaps* caps = gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream", "alignment",
                                      G_TYPE_STRING, "au", nullptr);
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  // Waiting for a key frame and asking for one are the stream's own (onAccessUnit): also when the
  // first key frame never came, not only after a loss the depayloader saw, and paced.
  g_object_set(depay, "request-keyframe", FALSE, "wait-for-keyframe", FALSE, nullptr);
  g_object_set(sink, "sync", FALSE, "async", FALSE, "emit-signals", FALSE, nullptr);
  // From here the depayloader's and the sink's streaming threads (pool threads that may have
  // served other pipelines before) call into this stream: each call takes it over.
  KivoHandOver(this);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = OnAccessUnitSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
  gst_bin_add_many(GST_BIN(pipeline), depay, filter, sink, nullptr);
  gst_element_link_many(depay, filter, sink, nullptr);
  gst_element_sync_state_with_parent(sink);
  gst_element_sync_state_with_parent(filter);
  gst_element_sync_state_with_parent(depay);
  GstPad* depaySink = gst_element_get_static_pad(depay, "sink");
  gst_pad_add_probe(depaySink, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                    OnRtpIn, this, nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (depaySink_) gst_object_unref(depaySink_);
    depaySink_ = GST_PAD(gst_object_ref(depaySink));
  }
  const bool ok = gst_pad_link(pad, depaySink) == GST_PAD_LINK_OK;
  gst_object_unref(depaySink);
  if (!ok) KLOGE("KivoVideoReceiveStream link failed");
  return ok;
}

void KivoVideoReceiveStream::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  decoder_.reset();
  if (depaySink_) gst_object_unref(depaySink_);
  depaySink_ = nullptr;
}

// Under mutex_: the pad to send a key-frame request from (a reference), or null while the last
// request is recent.
GstPad* KivoVideoReceiveStream::requestKeyFrame(int64_t nowMs) {
  if (lastKeyFrameRequestMs_ >= 0 && nowMs - lastKeyFrameRequestMs_ < kKeyFrameRequestIntervalMs) return nullptr;
  if (lastKeyFrameRequestMs_ < 0) KLOGI("KivoVideoReceiveStream waiting for a key frame, asking the far end for one");
  lastKeyFrameRequestMs_ = nowMs;
  ++keyFrameRequests_;
  return depaySink_ ? GST_PAD(gst_object_ref(depaySink_)) : nullptr;
}

void KivoVideoReceiveStream::beginWaitLocked() {
  waitingForKeyFrame_ = true;
  lastKeyFrameRequestMs_ = -1;
  withoutKeyFrameAtWait_ = accessUnitsWithoutKeyFrame_.load();
  requestsAtWait_ = keyFrameRequests_.load();
}

void KivoVideoReceiveStream::notePacket(uint16_t seq) {
  const int32_t expected = nextSeq_.load();
  if (expected >= 0 && seq != static_cast<uint16_t>(expected)) {
    const auto gap = static_cast<uint16_t>(seq - static_cast<uint16_t>(expected));
    if (gap >= 0x8000) return;  // an old packet (the jitter buffer lets none through)
    packetsMissing_ += gap;
    gapSeen_ = true;
  }
  nextSeq_ = static_cast<uint16_t>(seq + 1);
}

void KivoVideoReceiveStream::onAccessUnit(const uint8_t* data, size_t length, int64_t timestampUs, bool discont) {
  // On the streaming thread; the request goes upstream from the depayloader to the RTP session
  // (as the depayloader's own requests do), outside the lock.
  if (GstPad* pad = decode(data, length, timestampUs, discont)) {
    gst_pad_push_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    gst_object_unref(pad);
  }
}

GstPad* KivoVideoReceiveStream::decode(const uint8_t* data, size_t length, int64_t timestampUs, bool discont) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_) return nullptr;
  const bool first = accessUnits_.fetch_add(1) == 0;
  // A packet missing before or inside this picture: the picture is damaged (the depayloader
  // still hands over what it got of it, a key frame too) and the next ones refer to it. Nothing
  // is decoded until a key frame that came whole.
  const bool damaged = gapSeen_.exchange(false) || (discont && !first);
  const bool key = !damaged && IsCompleteKeyFrame(data, length);
  if (damaged && !waitingForKeyFrame_) {
    KLOGI("KivoVideoReceiveStream pictures lost, waiting for a key frame");
    beginWaitLocked();
  }
  if (waitingForKeyFrame_ && !key) {
    ++accessUnitsWithoutKeyFrame_;
    return requestKeyFrame(SteadyMs());
  }
  if (!decoder_) {
    decoder_ = std::make_unique<H264DecoderImpl>();
    KivoVideoCodec codec;
    codec.maxFramerate = 30;
    if (decoder_->InitDecode(&codec, 2) != KIVO_CODEC_OK) {
      KLOGE("KivoVideoReceiveStream InitDecode failed");
      decoder_.reset();
      return nullptr;
    }
    KivoVideoSink* track = track_;
    decoder_->RegisterDecodeCompleteCallback([this, track](const KivoVideoFrame& frame) {
      // One picture may come out once per slice handed in: pictures are counted by time stamp.
      if (frame.timestampUs != lastDecodedTimestampUs_) ++framesDecoded_;
      lastDecodedTimestampUs_ = frame.timestampUs;
      width_ = frame.width();
      height_ = frame.height();
      if (track) track->OnFrame(frame);
    });
  }
  const auto begin = std::chrono::steady_clock::now();
  const int32_t result = decoder_->Decode(data, length, timestampUs);
  const int64_t us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count();
  decodeUs_ += us;
  int64_t max = maxDecodeUs_.load();
  while (us > max && !maxDecodeUs_.compare_exchange_weak(max, us)) {
  }
  if (result == KIVO_CODEC_OK) {
    if (key && waitingForKeyFrame_) {
      KLOGI("KivoVideoReceiveStream key frame decoded after %llu pictures without one, %llu key frames asked for",
            static_cast<unsigned long long>(accessUnitsWithoutKeyFrame_.load() - withoutKeyFrameAtWait_),
            static_cast<unsigned long long>(keyFrameRequests_.load() - requestsAtWait_));
      waitingForKeyFrame_ = false;
      lastKeyFrameRequestMs_ = -1;
    }
  } else if (!waitingForKeyFrame_ || key) {
    // A picture the decoder could not take: the next ones refer to it.
    KLOGW("KivoVideoReceiveStream decoding failed (%d), waiting for a key frame", result);
    beginWaitLocked();
    return requestKeyFrame(SteadyMs());
  }
  return nullptr;
}

}  // namespace kivo
