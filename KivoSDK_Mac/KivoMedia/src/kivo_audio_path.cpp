/*
 * Builds one call's audio around a webrtcbin: an appsrc → rtpopuspay branch into a requested
 * webrtcbin sink pad, an appsink on the first received audio pad that feeds Opus payloads into a
 * KivoAudioReceiveBuffer, a playout appsrc → audioconvert → device or null sink, and, unless audio
 * is external, a microphone → appsink branch into the processor. Every GStreamer callback holds a
 * shared reference to Shared, which keeps element references and flags under its mutex; detach
 * clears Shared::path so late callbacks do nothing. Sending starts only when the peer connection
 * reports CONNECTED. A delay meter follows each Opus packet from jitter-buffer entry to the moment
 * its sound is played.
 */
#include "kivo_audio_path.h"

#include "kivo_handover.h"

#include "kivo_log.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kivo {

namespace {

// Set on the payloader and used to tell the voice stream from other payload types, both for
// received pads and for packets.
constexpr int kOpusPayloadType = 111;
// webrtcbin's jitter buffer only smooths the network; the receive buffer shapes the delay.
constexpr guint kWebrtcLatencyMs = 40;
constexpr int kPlayoutQueueMs = 200;
// 48000 × 2 channels × 2 bytes × 200 / 1000 = 38400 bytes of interleaved S16 stereo.
constexpr size_t kPlayoutQueueBytes = 48000 * 2 * sizeof(int16_t) * kPlayoutQueueMs / 1000;
// The playout's sound is stamped on a timeline of its own that starts this far ahead of the
// moment its first block is handed over (as a device buffers a little ahead), and starts again
// after the output ran dry or fell more than the queue's bound behind.
constexpr GstClockTime kPlayoutLead = 20 * GST_MSECOND;
// Each played block carries the arrival (monotonic time) of the packet that released it.
GstCaps* ArrivalReference() {
  // Built once and kept for the life of the process, so adding and looking up the meta use the
  // same caps.
  static GstCaps* const reference = gst_caps_new_empty_simple("timestamp/x-kivo-arrival");
  return reference;
}

}  // namespace

// Outlives the path whenever a GStreamer callback still holds it, which is why each callback
// checks path under mutex before using it.
struct KivoAudioPath::Shared {
  std::mutex mutex;
  KivoAudioPath* path = nullptr;  // null once detached
  GstElement* webrtc = nullptr;
  GstElement* sendSrc = nullptr;
  GstElement* playoutSrc = nullptr;
  GstElement* microphone = nullptr;
  GstElement* rtpbin = nullptr;
  std::shared_ptr<KivoAudioReceiveBuffer> buffer;
  // A separate shared object so jitter-buffer and speaker probes can hold it without holding the
  // rest of Shared.
  const std::shared_ptr<KivoReceiveDelayMeter> delays = std::make_shared<KivoReceiveDelayMeter>();
  std::vector<int16_t> silence;  // what a disabled playout gets
  int64_t packetArrivalUs = 0;   // the packet being inserted (its jitter-buffer arrival)
  // Next playout block's running time; NONE until the first stamped block and whenever no timeline
  // exists yet.
  GstClockTime nextPlayoutPts = GST_CLOCK_TIME_NONE;
  bool sending = false;
  bool receiving = false;

  // Runs when the last holder lets go, path or callback, releasing the references attach,
  // addPlayout and addMicrophone took.
  ~Shared() {
    if (sendSrc) gst_object_unref(sendSrc);
    if (playoutSrc) gst_object_unref(playoutSrc);
    if (microphone) gst_object_unref(microphone);
    if (rtpbin) gst_object_unref(rtpbin);
    if (webrtc) gst_object_unref(webrtc);
  }
};

namespace {

using SharedRef = std::shared_ptr<KivoAudioPath::Shared>;

SharedRef* Handed(const SharedRef& shared) { return KivoHandedRef(shared); }
SharedRef Received(gpointer data) { return KivoReceivedRef<KivoAudioPath::Shared>(data); }
constexpr GDestroyNotify DeleteSharedRef = KivoDeleteRef<KivoAudioPath::Shared>;
constexpr GClosureNotify DeleteSharedClosure = KivoDeleteRefClosure<KivoAudioPath::Shared>;

void PushEncoded(GstElement* src, const uint8_t* data, size_t size) {
  // The push takes ownership of the new buffer.
  gst_app_src_push_buffer(GST_APP_SRC(src), gst_buffer_new_memdup(data, size));
}

// Sending follows the peer connection: on once ICE and DTLS are connected (packets before the
// keys exist would only be dropped by the SRTP encoder), off when it fails or closes.
void OnConnectionState(GObject* webrtc, GParamSpec*, gpointer data) {
  const SharedRef shared = Received(data);
  GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
  g_object_get(webrtc, "connection-state", &state, nullptr);
  // States between CONNECTED and FAILED/CLOSED change nothing, so a brief DISCONNECTED keeps the
  // sink in place.
  const bool up = state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED;
  const bool down = state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED ||
                    state == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED;
  KivoAudioPath* path = nullptr;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    // Nothing to do once detached, or when attach made no send branch.
    if (!shared->path || !shared->sendSrc) return;
    if (up && !shared->sending) {
      shared->sending = true;
      GstElement* src = shared->sendSrc;
      SharedRef keep = shared;
      // The sink captures a reference to Shared, so the appsrc it pushes into stays referenced
      // while the processor keeps the sink.
      shared->path->processor().setPacketSink(
          [keep, src](const uint8_t* packet, size_t size) { PushEncoded(src, packet, size); });
      path = shared->path;
      KLOGI("KivoAudioPath sending audio");
    } else if (down && shared->sending) {
      shared->sending = false;
      shared->path->processor().setPacketSink(nullptr);
      path = shared->path;
    }
    // Called under shared->mutex, the order notifySendingChanged requires.
    if (path) path->notifySendingChanged(shared->sending);
  }
}

GstFlowReturn OnReceivedRtp(GstAppSink* sink, gpointer data) {
  const SharedRef shared = Received(data);
  GstSample* sample = gst_app_sink_pull_sample(sink);
  // EOS when the appsink has no sample.
  if (!sample) return GST_FLOW_EOS;
  std::shared_ptr<KivoAudioReceiveBuffer> buffer;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    buffer = shared->buffer;
  }
  // The buffer pointer is copied under the lock and used outside it, because insertPacket's output
  // callback takes shared->mutex itself.
  GstBuffer* rtp = gst_sample_get_buffer(sample);
  GstRTPBuffer map = GST_RTP_BUFFER_INIT;
  if (buffer && rtp && gst_rtp_buffer_map(rtp, GST_MAP_READ, &map)) {
    if (gst_rtp_buffer_get_payload_type(&map) == kOpusPayloadType) {
      const int64_t arrival = shared->delays->departed(gst_rtp_buffer_get_seq(&map),
                                                       gst_rtp_buffer_get_timestamp(&map), g_get_monotonic_time());
      {
        // The sound this insertion releases is played on behalf of this packet.
        std::lock_guard<std::mutex> lock(shared->mutex);
        // Set before insertPacket, so the output callback stamps the blocks this packet releases
        // with its arrival time.
        shared->packetArrivalUs = arrival;
      }
      buffer->insertPacket(gst_rtp_buffer_get_seq(&map), gst_rtp_buffer_get_timestamp(&map),
                           static_cast<const uint8_t*>(gst_rtp_buffer_get_payload(&map)),
                           gst_rtp_buffer_get_payload_len(&map));
    }
    gst_rtp_buffer_unmap(&map);
  }
  gst_sample_unref(sample);
  // OK even for packets skipped as non-Opus or unmappable, so the appsink keeps delivering.
  return GST_FLOW_OK;
}

using DelaysRef = std::shared_ptr<KivoReceiveDelayMeter>;

// The meter handed to GStreamer with a callback, as the shared branches are.
DelaysRef* HandedDelays(const DelaysRef& delays) { return KivoHandedRef(delays); }
DelaysRef ReceivedDelays(gpointer data) { return KivoReceivedRef<KivoReceiveDelayMeter>(data); }
constexpr GDestroyNotify DeleteDelaysRef = KivoDeleteRef<KivoReceiveDelayMeter>;
constexpr GClosureNotify DeleteDelaysClosure = KivoDeleteRefClosure<KivoReceiveDelayMeter>;

void NoteArrival(KivoReceiveDelayMeter& delays, GstBuffer* buffer, int64_t now) {
  GstRTPBuffer map = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &map)) return;
  if (gst_rtp_buffer_get_payload_type(&map) == kOpusPayloadType)
    delays.arrived(gst_rtp_buffer_get_seq(&map), gst_rtp_buffer_get_timestamp(&map), now);
  gst_rtp_buffer_unmap(&map);
}

// Packets as they enter a jitter buffer (the voice stream's are measured).
GstPadProbeReturn OnJitterBufferInput(GstPad*, GstPadProbeInfo* info, gpointer data) {
  const DelaysRef delays = ReceivedDelays(data);
  const int64_t now = g_get_monotonic_time();
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
    NoteArrival(*delays, GST_PAD_PROBE_INFO_BUFFER(info), now);
  } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    // Every buffer of one list is noted with the same arrival time.
    for (guint i = 0; i < gst_buffer_list_length(list); ++i) NoteArrival(*delays, gst_buffer_list_get(list, i), now);
  }
  return GST_PAD_PROBE_OK;
}

// The output takes a block of the far end's sound: the packet behind it has waited until now.
void NotePlayed(KivoReceiveDelayMeter& delays, GstBuffer* buffer) {
  GstReferenceTimestampMeta* meta = gst_buffer_get_reference_timestamp_meta(buffer, ArrivalReference());
  // The meta holds the arrival in nanoseconds (microseconds × GST_USECOND in attach), so it is
  // divided back to microseconds.
  if (meta) delays.played(static_cast<int64_t>(meta->timestamp / GST_USECOND), g_get_monotonic_time());
}

GstPadProbeReturn OnSpeakerInput(GstPad*, GstPadProbeInfo* info, gpointer data) {
  // A device's sink pad marks a block as played when the block reaches it.
  if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) NotePlayed(*ReceivedDelays(data), buffer);
  return GST_PAD_PROBE_OK;
}

void OnNullPlayoutHandoff(GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
  // With the null sink, the handoff after its clock wait marks the block as played.
  NotePlayed(*ReceivedDelays(data), buffer);
}

// The running time of a playing element (none before it plays).
GstClockTime RunningTimeNow(GstElement* element) {
  GST_OBJECT_LOCK(element);
  // The clock is referenced under the object lock so it can be queried after unlocking.
  GstClock* clock = GST_ELEMENT_CLOCK(element) ? GST_CLOCK(gst_object_ref(GST_ELEMENT_CLOCK(element))) : nullptr;
  const GstClockTime base = GST_ELEMENT_CAST(element)->base_time;
  const bool playing = GST_STATE(element) == GST_STATE_PLAYING;
  GST_OBJECT_UNLOCK(element);
  if (!clock) return GST_CLOCK_TIME_NONE;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  // NONE when there is no clock, the element is not PLAYING, or the clock reads before the base
  // time.
  return playing && now >= base ? now - base : GST_CLOCK_TIME_NONE;
}

void OnNewJitterBuffer(GstElement*, GstElement* jitterBuffer, guint, guint, gpointer data) {
  const DelaysRef delays = ReceivedDelays(data);
  guint latency = 0;
  g_object_get(jitterBuffer, "latency", &latency, nullptr);
  // The jitter buffer's own latency becomes the meter's target, replacing the 40 ms attach set
  // when a larger one was configured.
  delays->setTargetDelayMs(static_cast<int32_t>(latency));
  GstPad* sink = gst_element_get_static_pad(jitterBuffer, "sink");
  if (!sink) return;
  gst_pad_add_probe(sink, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                    OnJitterBufferInput, HandedDelays(delays), DeleteDelaysRef);
  gst_object_unref(sink);
}

// The payload type of a webrtcbin src pad, read from the name of the rtpbin pad behind it
// ("recv_rtp_src_<session>_<ssrc>_<pt>"); -1 when unknown.
int PadPayloadType(GstPad* pad) {
  if (!GST_IS_GHOST_PAD(pad)) return -1;
  GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(pad));
  if (!target) return -1;
  int pt = -1;
  const gchar* name = GST_PAD_NAME(target);
  const gchar* last = name ? std::strrchr(name, '_') : nullptr;
  // For "recv_rtp_src_0_12345_111" the text after the last underscore gives 111; names of any
  // other form give -1.
  if (last && g_str_has_prefix(name, "recv_rtp_src_")) pt = std::atoi(last + 1);
  gst_object_unref(target);
  return pt;
}

bool IsAudioPad(GstPad* pad) {
  // Another payload type on the audio m-line (FlexFEC) is not the voice stream.
  const int pt = PadPayloadType(pad);
  // A known non-Opus payload type rules the pad out; an unknown one falls through to the
  // transceiver and then to the caps.
  if (pt >= 0 && pt != kOpusPayloadType) return false;
  bool audio = false;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "transceiver")) {
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    if (transceiver) {
      GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
      g_object_get(transceiver, "kind", &kind, nullptr);
      audio = kind == GST_WEBRTC_KIND_AUDIO;
      gst_object_unref(transceiver);
      // A transceiver that reports a kind decides; an unknown kind leaves the decision to the
      // caps' media field.
      if (kind != GST_WEBRTC_KIND_UNKNOWN) return audio;
    }
  }
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  if (caps) {
    for (guint i = 0; i < gst_caps_get_size(caps) && !audio; ++i) {
      const gchar* media = gst_structure_get_string(gst_caps_get_structure(caps, i), "media");
      audio = media && std::strcmp(media, "audio") == 0;
    }
    gst_caps_unref(caps);
  }
  return audio;
}

// The far end's audio goes into the receive buffer; the first audio pad only.
void OnPadAdded(GstElement* webrtc, GstPad* pad, gpointer data) {
  // Only unlinked source pads of audio qualify.
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC || gst_pad_is_linked(pad) || !IsAudioPad(pad)) return;
  const SharedRef shared = Received(data);
  std::function<void()> observer;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    // The receiving flag lets only the first audio pad get an appsink.
    if (!shared->path || shared->receiving) return;
    shared->receiving = true;
    observer = shared->path->remoteAudioObserver();
  }
  // The engine's remote audio track exists (with its mute applied) before the first packet.
  if (observer) observer();
  GstObject* parent = gst_element_get_parent(webrtc);
  if (!parent) return;
  GstElement* sink = gst_element_factory_make("appsink", "kivo-audio-receive");
  if (sink) {
    // Without sync, async or a buffer cap, the appsink hands over packets as they arrive and never
    // holds up the pipeline's state change.
    g_object_set(sink, "sync", FALSE, "async", FALSE, "max-buffers", 0u, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = OnReceivedRtp;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, Handed(shared), DeleteSharedRef);
    gst_bin_add(GST_BIN(parent), sink);
    // Brings the late-added sink to the state the pipeline already has.
    gst_element_sync_state_with_parent(sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    if (gst_pad_link(pad, sinkPad) != GST_PAD_LINK_OK) KLOGW("KivoAudioPath received audio not linked");
    gst_object_unref(sinkPad);
    KLOGI("KivoAudioPath receiving audio");
  }
  gst_object_unref(parent);
}

GstFlowReturn OnMicrophoneSample(GstAppSink* sink, gpointer data) {
  const SharedRef shared = Received(data);
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_EOS;
  KivoAudioPath* path = nullptr;
  bool sending = false;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    path = shared->path;
    sending = shared->sending;
  }
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo info;
  if (path && sending && buffer && gst_buffer_map(buffer, &info, GST_MAP_READ)) {
    // Each frame is two 16-bit channels, 4 bytes: 3840 bytes give 960 frames, 20 ms at 48 kHz.
    const uint32_t frames = static_cast<uint32_t>(info.size / (sizeof(int16_t) * 2));
    // The receive buffer's current fill is passed with each block as the playout delay.
    const uint32_t delay = static_cast<uint32_t>(path->playoutDelayMs());
    if (frames > 0 && path->processor().deliverRecordedAudio(info.data, frames, 4, 2, 48000, delay) != 0)
      KLOGI("RecordedDataIsAvailable fail ");
    gst_buffer_unmap(buffer, &info);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

// A device element that reaches READY has a server and a device behind it.
bool DeviceOpens(GstElement* element) {
  // The state is returned to NULL at once; only whether READY could be reached is kept.
  const bool ok = gst_element_set_state(element, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
  gst_element_set_state(element, GST_STATE_NULL);
  return ok;
}

GstElement* MakeDevice(const char* preferred, const char* fallback) {
  GstElement* element = gst_element_factory_make(preferred, nullptr);
  if (!element) element = gst_element_factory_make(fallback, nullptr);
  if (!element) return nullptr;
  // Converts the floating reference into one the caller owns, so the failure path's unref destroys
  // the element.
  gst_object_ref_sink(element);
  if (!DeviceOpens(element)) {
    gst_object_unref(element);
    return nullptr;
  }
  return element;
}

}  // namespace

KivoAudioPath::KivoAudioPath(bool externalAudio, ProcessRelay relay)
    : externalAudio_(externalAudio), relay_(std::move(relay)) {}

KivoAudioPath::~KivoAudioPath() { detach(); }

void KivoAudioPath::registerProcessing() {
  processor_.registerExternalMediaProcessing(&relay_, 3);
  processor_.registerExternalMediaProcessing(&relay_, 4);
}

bool KivoAudioPath::attach(GstElement* pipeline, GstElement* webrtc, uint32_t ssrc,
                           const KivoAudioSettings& settings, GstCaps* transceiverCaps) {
  // At most one Shared is attached at a time.
  detach();
  auto shared = std::make_shared<Shared>();
  shared->path = this;
  shared->webrtc = GST_ELEMENT(gst_object_ref(webrtc));
  // The callback holds Shared weakly because Shared owns this buffer; a strong capture would keep
  // both alive forever.
  shared->buffer = std::make_shared<KivoAudioReceiveBuffer>([this, weak = std::weak_ptr<Shared>(shared)](
                                                                const int16_t* samples, size_t count) {
    SharedRef s = weak.lock();
    if (!s) return;
    std::lock_guard<std::mutex> lock(s->mutex);
    if (!s->path) return;
    if (!playoutEnabled_) {
      // count frames of stereo need count × 2 zero samples.
      s->silence.assign(count * 2, 0);
      samples = s->silence.data();
    }
    {
      std::lock_guard<std::mutex> t(tapMutex_);
      // The tap sees exactly what is played, silence included.
      if (tap_) tap_(samples, count);
    }
    if (s->playoutSrc) {
      GstBuffer* buffer = gst_buffer_new_memdup(samples, count * 2 * sizeof(int16_t));
      const GstClockTime duration = gst_util_uint64_scale_int(count, GST_SECOND, KivoAudioReceiveBuffer::kRate);
      const GstClockTime now = RunningTimeNow(s->playoutSrc);
      if (GST_CLOCK_TIME_IS_VALID(now)) {
        GstClockTime& next = s->nextPlayoutPts;
        if (!GST_CLOCK_TIME_IS_VALID(next) || next < now || next > now + kPlayoutQueueMs * GST_MSECOND)
          next = now + kPlayoutLead;
        GST_BUFFER_PTS(buffer) = next;
        GST_BUFFER_DURATION(buffer) = duration;
        next += duration;
      }
      gst_buffer_add_reference_timestamp_meta(buffer, ArrivalReference(),
                                              static_cast<GstClockTime>(s->packetArrivalUs) * GST_USECOND,
                                              GST_CLOCK_TIME_NONE);
      gst_app_src_push_buffer(GST_APP_SRC(s->playoutSrc), buffer);
    }
  });
  // The late-packet rule waits for both sides to agree on NACK (setNackNegotiated).
  shared->buffer->setNackEnabled(false);
  g_object_set(webrtc, "latency", kWebrtcLatencyMs, nullptr);
  // The meter's target matches webrtcbin's latency until a jitter buffer reports its own.
  shared->delays->setTargetDelayMs(static_cast<int32_t>(kWebrtcLatencyMs));
  shared->rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin");
  if (shared->rtpbin) {
    g_signal_connect_data(shared->rtpbin, "new-jitterbuffer", G_CALLBACK(OnNewJitterBuffer),
                          HandedDelays(shared->delays), DeleteDelaysClosure, GConnectFlags(0));
  }

  bool made = false;
  GstElement* src = gst_element_factory_make("appsrc", "kivo-audio-send");
  GstElement* pay = gst_element_factory_make("rtpopuspay", "kivo-audio-pay");
  // A sink pad is requested only when both elements exist.
  GstPad* sink = (src && pay) ? gst_element_request_pad_simple(webrtc, "sink_%u") : nullptr;
  if (sink) {
    GstCaps* caps = gst_caps_new_simple("audio/x-opus", "rate", G_TYPE_INT, 48000, "channels", G_TYPE_INT, 2,
                                        "channel-mapping-family", G_TYPE_INT, 0, nullptr);
    // A live source that stamps each buffer when it is pushed.
    g_object_set(src, "caps", caps, "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME, nullptr);
    gst_caps_unref(caps);
    g_object_set(pay, "pt", kOpusPayloadType, "ssrc", ssrc, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), src, pay, nullptr);
    GstPad* paySrc = gst_element_get_static_pad(pay, "src");
    if (!gst_element_link(src, pay) || gst_pad_link(paySrc, sink) != GST_PAD_LINK_OK)
      KLOGE("KivoAudioPath send branch not linked");
    gst_object_unref(paySrc);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sink, "transceiver", &transceiver, nullptr);
    if (transceiver) {
      // NACK feedback on opus (with RTX for the retransmissions) only when configured.
      g_object_set(transceiver, "codec-preferences", transceiverCaps, "direction",
                   GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, "do-nack",
                   settings.enableAudioNack ? TRUE : FALSE, nullptr);
      gst_object_unref(transceiver);
      // made is true only once the transceiver behind the requested pad has been configured.
      made = true;
    }
    gst_object_unref(sink);
    // An extra reference, so the send source stays valid after the pipeline releases it.
    shared->sendSrc = GST_ELEMENT(gst_object_ref(src));
  } else {
    // Elements never added to a bin are still floating; unref disposes of them.
    if (src) gst_object_unref(src);
    if (pay) gst_object_unref(pay);
    KLOGE("KivoAudioPath no audio send branch");
  }

  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Published before the signals are connected and the playout and microphone are added, because
    // addPlayout and addMicrophone read shared_.
    shared_ = shared;
  }
  g_signal_connect_data(webrtc, "notify::connection-state", G_CALLBACK(OnConnectionState), Handed(shared),
                        DeleteSharedClosure, GConnectFlags(0));
  g_signal_connect_data(webrtc, "pad-added", G_CALLBACK(OnPadAdded), Handed(shared), DeleteSharedClosure,
                        GConnectFlags(0));
  addPlayout(pipeline);
  if (!externalAudio_) addMicrophone(pipeline);
  // Playout and microphone failures do not change the result.
  return made;
}

void KivoAudioPath::addPlayout(GstElement* pipeline) {
  // A missing device is looked for once per engine: no probe (and no device error) per call.
  GstElement* speaker = noSpeaker_ ? nullptr : MakeDevice("pulsesink", "autoaudiosink");
  SharedRef shared;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shared = shared_;
  }
  if (speaker) {
    // A device takes its blocks as it needs them.
    GstPad* input = gst_element_get_static_pad(speaker, "sink");
    if (input) {
      gst_pad_add_probe(input, GST_PAD_PROBE_TYPE_BUFFER, OnSpeakerInput, HandedDelays(shared->delays),
                        DeleteDelaysRef);
      gst_object_unref(input);
    }
  } else {
    if (!noSpeaker_) KLOGI("KivoAudioPath no audio output device, playout goes to a null sink");
    noSpeaker_ = true;
    // The null sink plays at the pace of the pipeline's clock, as a device would.
    speaker = gst_element_factory_make("fakesink", "kivo-audio-null-playout");
    // Without even a null sink there is no playout, so the receive buffer's output has nowhere to
    // go.
    if (!speaker) return;
    gst_object_ref_sink(speaker);
    g_object_set(speaker, "signal-handoffs", TRUE, nullptr);
    // The handoff marks blocks as played, since a fakesink has no sink-pad probe set up here.
    g_signal_connect_data(speaker, "handoff", G_CALLBACK(OnNullPlayoutHandoff), HandedDelays(shared->delays),
                          DeleteDelaysClosure, GConnectFlags(0));
  }
  GstElement* src = gst_element_factory_make("appsrc", "kivo-audio-playout");
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  if (!src || !convert) {
    if (src) gst_object_unref(src);
    if (convert) gst_object_unref(convert);
    // Drops the reference taken by MakeDevice or ref_sink.
    gst_object_unref(speaker);
    return;
  }
  GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, 48000,
                                      "channels", G_TYPE_INT, 2, "layout", G_TYPE_STRING, "interleaved", nullptr);
  g_object_set(src, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, nullptr);
  gst_caps_unref(caps);
  // A speaker that falls behind loses the oldest sound: the queue holds at most kPlayoutQueueMs.
  g_object_set(src, "max-bytes", static_cast<guint64>(kPlayoutQueueBytes), nullptr);
  // Downstream leaking drops the oldest queued data once max-bytes (38400, 200 ms) is reached.
  gst_util_set_object_arg(G_OBJECT(src), "leaky-type", "downstream");
  // No preroll: the speaker waits for the far end's sound, which must not hold the pipeline (and
  // with it the live microphone) out of PLAYING. A device keeps its own pace; the null sink
  // follows the blocks' timeline.
  g_object_set(speaker, "sync", noSpeaker_ ? TRUE : FALSE, "async", FALSE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline), src, convert, speaker, nullptr);
  gst_object_unref(speaker);  // the pipeline holds it
  gst_element_link_many(src, convert, speaker, nullptr);
  std::lock_guard<std::mutex> s(shared->mutex);
  // A reference of its own, so the playout callback can push while the pipeline also holds the
  // element.
  shared->playoutSrc = GST_ELEMENT(gst_object_ref(src));
}

void KivoAudioPath::addMicrophone(GstElement* pipeline) {
  GstElement* microphone = noMicrophone_ ? nullptr : MakeDevice("pulsesrc", "autoaudiosrc");
  if (!microphone) {
    // Once per engine: the call goes on without local sound.
    if (!noMicrophone_) KLOGW("KivoAudioPath no microphone, the call sends no audio");
    // Later attaches make no further attempt and log nothing more.
    noMicrophone_ = true;
    return;
  }
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", "kivo-audio-microphone");
  if (!convert || !resample || !sink) {
    if (convert) gst_object_unref(convert);
    if (resample) gst_object_unref(resample);
    if (sink) gst_object_unref(sink);
    gst_object_unref(microphone);
    return;
  }
  GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, 48000,
                                      "channels", G_TYPE_INT, 2, "layout", G_TYPE_STRING, "interleaved", nullptr);
  g_object_set(sink, "caps", caps, "sync", FALSE, "async", FALSE, nullptr);
  gst_caps_unref(caps);
  SharedRef shared;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shared = shared_;
  }
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = OnMicrophoneSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, Handed(shared), DeleteSharedRef);
  // Only when the element has these properties: a 20 ms device buffer read in 10 ms periods, given
  // in microseconds.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(microphone), "buffer-time"))
    g_object_set(microphone, "buffer-time", static_cast<gint64>(20000), "latency-time", static_cast<gint64>(10000),
                 nullptr);
  gst_bin_add_many(GST_BIN(pipeline), microphone, convert, resample, sink, nullptr);
  gst_element_link_many(microphone, convert, resample, sink, nullptr);
  std::lock_guard<std::mutex> lock(shared->mutex);
  shared->microphone = microphone;  // the reference MakeDevice took
  KLOGI("KivoAudioPath recording from %s", GST_OBJECT_NAME(microphone));
}

void KivoAudioPath::detach() {
  SharedRef shared;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken out so later calls see no attached branches.
    shared.swap(shared_);
  }
  if (!shared) return;
  processor_.setPacketSink(nullptr);
  // Disconnecting frees each closure's reference; the appsink callbacks and probes keep theirs
  // until their elements go.
  g_signal_handlers_disconnect_matched(shared->webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(OnConnectionState), nullptr);
  g_signal_handlers_disconnect_matched(shared->webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(OnPadAdded), nullptr);
  if (shared->rtpbin)
    g_signal_handlers_disconnect_matched(shared->rtpbin, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(OnNewJitterBuffer), nullptr);
  std::lock_guard<std::mutex> lock(shared->mutex);
  // Callbacks still running see a null path and stop.
  shared->path = nullptr;
  shared->sending = false;
  // Called under shared->mutex, the order notifySendingChanged requires.
  notifySendingChanged(false);
}

void KivoAudioPath::deliverExternal(const void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                                    uint32_t sampleRate, uint16_t delayMs) {
  if (!externalAudio_) return;
  SharedRef shared;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shared = shared_;
  }
  if (!shared) return;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    // Dropped until the connection-state handler has started sending.
    if (!shared->sending) return;  // no negotiated audio yet
  }
  const uint16_t playout = static_cast<uint16_t>(playoutDelayMs());
  // The playout buffer's fill plus the caller's own delay: 60 ms buffered and 10 ms given pass 70
  // ms.
  const uint32_t total = static_cast<uint32_t>(playout) + static_cast<uint32_t>(delayMs);
  if (processor_.deliverRecordedAudio(data, samples, bytesPerSample, channels, sampleRate, total) != 0)
    KLOGI("RecordedDataIsAvailable fail ");
}

int32_t KivoAudioPath::recordingDeviceCount() {
  if (externalAudio_) return 0;
  // 1 only when attach made a microphone element.
  return hasMicrophoneElement() ? 1 : 0;
}

int32_t KivoAudioPath::startRecording() { return 0; }

bool KivoAudioPath::hasMicrophoneElement() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!shared_) return false;
  // mutex_ is taken before the branches' lock, the same order as everywhere they are nested.
  std::lock_guard<std::mutex> s(shared_->mutex);
  return shared_->microphone != nullptr;
}

int16_t KivoAudioPath::playoutDelayMs() {
  std::shared_ptr<KivoAudioReceiveBuffer> buffer = receiveBuffer();
  // 0 when nothing is attached.
  return buffer ? static_cast<int16_t>(buffer->bufferedMs()) : 0;
}

void KivoAudioPath::setNackNegotiated(bool on) {
  if (auto buffer = receiveBuffer()) buffer->setNackEnabled(on);
}

std::shared_ptr<KivoAudioReceiveBuffer> KivoAudioPath::receiveBuffer() {
  std::lock_guard<std::mutex> lock(mutex_);
  return shared_ ? shared_->buffer : nullptr;
}

KivoAudioPath::Levels KivoAudioPath::takeLevels(int reader) {
  Levels fresh;
  fresh.rawRecord = processor_.takeRawLevel();
  fresh.input = processor_.takeInputLevel();
  if (auto buffer = receiveBuffer()) fresh.output = buffer->takeOutputLevel();
  // Readers 0 and 1 each have their own slot; any other index uses kDefaultReader.
  if (reader < 0 || reader > 1) reader = kDefaultReader;
  std::lock_guard<std::mutex> lock(levelsMutex_);
  // Every slot keeps the peak since that reader's last take, so one reader's take does not clear
  // the other's.
  for (Levels& pending : pendingLevels_) {
    pending.rawRecord = std::max(pending.rawRecord, fresh.rawRecord);
    pending.input = std::max(pending.input, fresh.input);
    pending.output = std::max(pending.output, fresh.output);
  }
  const Levels out = pendingLevels_[reader];
  pendingLevels_[reader] = Levels();
  return out;
}

// Under the attached branches' lock (which is taken before sendingMutex_, never after).
void KivoAudioPath::notifySendingChanged(bool sending) {
  std::lock_guard<std::mutex> lock(sendingMutex_);
  sending_ = sending;
  sendingCond_.notify_all();
}

bool KivoAudioPath::isSending() {
  std::lock_guard<std::mutex> lock(sendingMutex_);
  return sending_;
}

bool KivoAudioPath::waitForSending(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(sendingMutex_);
  // Returns at once when already sending; false when the timeout passes first.
  return sendingCond_.wait_for(lock, timeout, [&] { return sending_; });
}

void KivoAudioPath::setRemoteAudioObserver(std::function<void()> observer) {
  std::lock_guard<std::mutex> lock(observerMutex_);
  remoteAudioObserver_ = std::move(observer);
}

std::function<void()> KivoAudioPath::remoteAudioObserver() {
  std::lock_guard<std::mutex> lock(observerMutex_);
  // A copy, so the caller runs it outside observerMutex_.
  return remoteAudioObserver_;
}

KivoReceiveDelayMeter::Delays KivoAudioPath::takeReceiveDelays() {
  SharedRef shared;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shared = shared_;
  }
  if (!shared) return {};
  KivoReceiveDelayMeter::Delays delays = shared->delays->take();
  // The receive buffer's fill is added to the jitter-buffer delay the meter measured.
  if (shared->buffer) delays.jitterBufferMs += shared->buffer->bufferedMs();
  return delays;
}

void KivoAudioPath::setPlayoutTapForTests(PlayoutTap tap) {
  std::lock_guard<std::mutex> lock(tapMutex_);
  tap_ = std::move(tap);
}

}  // namespace kivo
