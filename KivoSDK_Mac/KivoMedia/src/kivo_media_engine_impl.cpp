/*
 * Runs the media engine's peer connection on GStreamer's webrtcbin: init checks the required
 * elements and starts "worker_thread" and "signaling_thread", and createPeerConnection builds one
 * pipeline per call with max-bundle, relay-only ICE and audio and video transceivers. webrtcbin's
 * callbacks hold a shared Link instead of the engine and post work to the signalling thread
 * stamped with the call's generation; the handlers here compare it with generation_ and drop work
 * from a closed call. Local descriptions are munged for audio FlexFEC, set, and handed to the
 * handler together with the first candidate, while remote descriptions and candidates go the other
 * way. At ICE connected the engine applies bitrate and noise settings, starts statistics, taps
 * RTCP and transport bytes, and watches far-end packets to report disconnected and failed itself.
 * init must come before createPeerConnection; deInit closes the call, then stops the statistics
 * loop before the threads.
 */
#include "kivo_media_engine_impl.h"

#include "kivo_audio_path.h"
#include "kivo_handover.h"
#include "kivo_local_media.h"
#include "kivo_log.h"
#include "kivo_sdp_text.h"
#include "kivo_stats_synth.h"
#include "kivo_timing.h"
#include "kivo_webrtc_log.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/rtp/gstrtcpbuffer.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/nice.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <mutex>
#include <random>

namespace kivo {

// What webrtcbin's callbacks hold: the engine while its peer connection lives, and the
// generation of that peer connection. Cleared by closePeerConnection.
struct KivoMediaEngineImpl::Link {
  // Guards engine, generation and signaling; callbacks that call into the engine hold it for the
  // whole call, so closePeerConnection, which clears engine under it, waits for a running callback
  // to finish.
  std::mutex mutex;
  // Null once closePeerConnection ran or the pipeline failed to start; post and the RTCP and pad
  // callbacks then do nothing.
  KivoMediaEngineImpl* engine = nullptr;
  // Copied from generation_ when the call is created and never changed; every task post sends
  // carries it.
  uint64_t generation = 0;
  KivoTaskThread* signaling = nullptr;
  // Steady-clock milliseconds of the last RTCP packet from the far end (0: none yet).
  std::atomic<int64_t> lastFarEndPacketMs{0};
  // Only gates the one-time "heard the far end (RTCP)" log: exchange(true) returns false just once
  // per call.
  std::atomic<bool> rtcpHeard{false};
  // Bytes through the transport (nicesink / nicesrc), counted from ICE connected on.
  std::atomic<int64_t> tapSent{0};
  // Both counters start at zero with each new Link, so each call counts its own bytes;
  // OnTransportBytes adds to them and transportBytes reads them.
  std::atomic<int64_t> tapReceived{0};

  // The transport's probes hand the counters back after each count (their pads may go last).
  ~Link() {
    KivoTakeOver(&tapSent);
    KivoTakeOver(&tapReceived);
  }

  // Runs fn(engine, generation) on "signaling_thread" while the link holds an engine.
  template <typename Fn>
  void post(Fn fn) {
    // A post racing closePeerConnection either sees the engine and queues the task or sees null
    // and queues nothing; a task already queued still runs later, and the generation check in its
    // handler is what drops it.
    std::lock_guard<std::mutex> lock(mutex);
    if (!engine || !signaling) return;
    KivoMediaEngineImpl* e = engine;
    const uint64_t g = generation;
    signaling->post([e, g, fn] { fn(e, g); });
  }
};

namespace {

// The RTP payload type the audio transceiver caps declare for Opus.
constexpr int kOpusPayloadType = 111;

using LinkRef = std::shared_ptr<KivoMediaEngineImpl::Link>;

// The references to the link webrtcbin's callbacks hold (kivo_handover.h).
LinkRef* HandedLink(const LinkRef& link) { return KivoHandedRef(link); }
// Returns a LinkRef by value, so the callback's own copy keeps the Link alive for its whole run
// even if the handed reference is released meanwhile.
LinkRef ReceivedLink(gpointer data) { return KivoReceivedRef<KivoMediaEngineImpl::Link>(data); }
// Passed as the destroy notify of each g_signal_connect_data, so GLib calls it once per handed
// reference when the handler is disconnected or its object is finalized.
constexpr GClosureNotify DeleteLinkRef = KivoDeleteRefClosure<KivoMediaEngineImpl::Link>;
// The same release for pad probes and for the pad data that tapTransport attaches.
constexpr GDestroyNotify DeleteLinkRefProbe = KivoDeleteRef<KivoMediaEngineImpl::Link>;

// call_once runs the check a single time: a failed gst_init_check leaves ok false for good, and
// every later init returns -1 without retrying.
bool EnsureGstInit() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    GError* error = nullptr;
    ok = gst_init_check(nullptr, nullptr, &error);
    if (error) g_error_free(error);
    // The log hand-over is installed only after GStreamer initialized.
    if (ok) KivoInstallWebRtcLogHandOver();
  });
  return ok;
}

// Draws from 1 to 0xfffffff0, so an SSRC is never 0; elsewhere a videoSsrc_ of 0 means no video
// (onFarEndRtcp ignores reports then and appendReceiverEstimate falls back to audioSsrc_).
uint32_t RandomSsrc(std::mt19937& rng) {
  std::uniform_int_distribution<uint32_t> d(1, 0xfffffff0u);
  return d(rng);
}

// Empty on a null description or message; the text GStreamer allocates is freed after the copy.
std::string SdpText(GstWebRTCSessionDescription* desc) {
  if (!desc || !desc->sdp) return "";
  gchar* text = gst_sdp_message_as_text(desc->sdp);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Runs when webrtcbin resolves the promise, so gst_promise_wait returns the final result without
// blocking; an error field or an interrupted or expired promise is logged as failure, and nothing
// reaches the handler either way.
void OnSetLocalDone(GstPromise* promise, gpointer) {
  const GstStructure* reply = gst_promise_get_reply(promise);
  GError* error = nullptr;
  if (reply && gst_structure_has_field(reply, "error")) gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
  if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED && !error) {
    KLOGI("[KivoMediaEngine] set local description success");
  } else {
    KLOGE("[KivoMediaEngine] set local description fail, errormsg:%s", error ? error->message : "interrupted");
  }
  if (error) g_error_free(error);
}

void OnSetRemoteDone(GstPromise* promise, gpointer) {
  const GstStructure* reply = gst_promise_get_reply(promise);
  GError* error = nullptr;
  if (reply && gst_structure_has_field(reply, "error")) gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
  if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED && !error) {
    KLOGI("[KivoMediaEngine] set remote description success");
  } else {
    KLOGE("[KivoMediaEngine] set remote description fail, errormsg:%s", error ? error->message : "interrupted");
  }
  if (error) g_error_free(error);
}

// webrtcbin's thread: the candidate string is copied because the signal's argument lives only for
// the call, and the work moves to the signalling thread through the link.
void OnIceCandidateSignal(GstElement*, guint mline, gchar* candidate, gpointer data) {
  const std::string text = candidate ? candidate : "";
  const int index = static_cast<int>(mline);
  ReceivedLink(data)->post([index, text](KivoMediaEngineImpl* e, uint64_t g) {
    e->handleLocalCandidate(g, index, text);
  });
}

// The state is read when the notify fires and passed by value, so the signalling thread sees each
// transition even if the property moved on before the task ran.
void OnGatheringNotify(GObject* object, GParamSpec*, gpointer data) {
  GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
  g_object_get(object, "ice-gathering-state", &state, nullptr);
  const int value = static_cast<int>(state);
  ReceivedLink(data)->post([value](KivoMediaEngineImpl* e, uint64_t g) {
    e->handleIceGatheringChange(g, value);
  });
}

void OnConnectionNotify(GObject* object, GParamSpec*, gpointer data) {
  GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
  g_object_get(object, "ice-connection-state", &state, nullptr);
  const int value = static_cast<int>(state);
  ReceivedLink(data)->post([value](KivoMediaEngineImpl* e, uint64_t g) {
    e->handleIceConnectionChange(g, value);
  });
}

// Connected without a link and only logs, so it never reaches the engine.
void OnSignalingNotify(GObject* object, GParamSpec*, gpointer) {
  GstWebRTCSignalingState state = GST_WEBRTC_SIGNALING_STATE_STABLE;
  g_object_get(object, "signaling-state", &state, nullptr);
  KLOGI("KivoMediaEngineImpl::OnSignalingChange new_state %d", static_cast<int>(state));
}

// Received media: video goes to the engine's decoder; every other stream ends in a sink that
// drops it until its decoder attaches.
void OnPadAdded(GstElement* webrtc, GstPad* pad, gpointer data) {
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  if (gst_pad_is_linked(pad)) return;  // taken by the audio path
  // gst_element_get_parent returns a reference: every exit path below unrefs it.
  GstObject* parent = gst_element_get_parent(webrtc);
  if (!parent) return;
  // linkRemotePad runs under the link's mutex, so closePeerConnection cannot clear the engine
  // halfway; true means the engine took the pad.
  if (data) {
    const LinkRef link = ReceivedLink(data);
    std::lock_guard<std::mutex> lock(link->mutex);
    if (link->engine && link->engine->linkRemotePad(GST_ELEMENT(parent), pad)) {
      gst_object_unref(parent);
      return;
    }
  }
  // A pad nobody takes still needs a sink, or its data flow would stop with not-linked; sync and
  // async off keep the fakesink from waiting on the clock or holding back the pipeline's state
  // change.
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  if (sink) {
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(parent), sink);
    // Brings the new sink to the running pipeline's state; added to a PLAYING bin it would
    // otherwise stay in NULL.
    gst_element_sync_state_with_parent(sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    if (gst_pad_link(pad, sinkPad) != GST_PAD_LINK_OK) KLOGW("KivoMediaEngineImpl::OnAddStream link failed");
    gst_object_unref(sinkPad);
  }
  gst_object_unref(parent);
}

// Steady-clock milliseconds: lastFarEndPacketMs stores these and checkFarEnd subtracts them, so
// wall-clock changes cannot fake silence.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The far end's receiver reports and feedback: the send bitrate chain's input (the session's
// thread; the link names the engine while its peer connection lives).
void OnReceivingRtcpReports(GObject*, GstBuffer* buffer, gpointer data) {
  // The session's thread; the link's mutex stays held while onFarEndRtcp runs, so the engine
  // cannot be detached under it.
  const LinkRef link = ReceivedLink(data);
  std::lock_guard<std::mutex> lock(link->mutex);
  if (link->engine) link->engine->onFarEndRtcp(buffer);
}

void OnFeedbackRtcp(GObject*, guint type, guint fbtype, guint senderSsrc, guint mediaSsrc, GstBuffer* fci,
                    gpointer data) {
  // Only payload-specific application-layer feedback, the kind that carries REMB, goes on; every
  // other feedback message is ignored.
  if (type != GST_RTCP_TYPE_PSFB || fbtype != GST_RTCP_PSFB_TYPE_AFB || !fci) return;
  GstMapInfo map;
  // The FCI is mapped before the lock and unmapped after it, so the engine reads it only while
  // mapped.
  if (!gst_buffer_map(fci, &map, GST_MAP_READ)) return;
  const LinkRef link = ReceivedLink(data);
  {
    std::lock_guard<std::mutex> lock(link->mutex);
    if (link->engine) link->engine->onFarEndReceiverEstimate(senderSsrc, mediaSsrc, map.data, map.size);
  }
  gst_buffer_unmap(fci, &map);
}

gboolean OnSendingRtcp(GObject* session, GstBuffer* buffer, gboolean, gpointer data) {
  const LinkRef link = ReceivedLink(data);
  std::lock_guard<std::mutex> lock(link->mutex);
  // Returns whether the engine appended its receiver estimate to this outgoing compound; with no
  // engine nothing is added.
  return link->engine && link->engine->appendReceiverEstimate(session, buffer) ? TRUE : FALSE;
}

void OnReceivingRtcp(GObject*, GstBuffer*, gpointer data) {
  const LinkRef link = ReceivedLink(data);
  // Every RTCP packet from the far end refreshes the time checkFarEnd measures silence from.
  link->lastFarEndPacketMs = SteadyMs();
  if (!link->rtcpHeard.exchange(true)) KLOGI("KivoMediaEngineImpl heard the far end (RTCP)");
}

GstPadProbeReturn OnFarEndPacket(GstPad*, GstPadProbeInfo*, gpointer data) {
  // exchange returns the previous time, and 0 means nothing was heard yet, so only the first RTP
  // packet of a call logs; the probe passes every packet on unchanged.
  if (ReceivedLink(data)->lastFarEndPacketMs.exchange(SteadyMs()) == 0) KLOGI("KivoMediaEngineImpl heard the far end (RTP)");
  return GST_PAD_PROBE_OK;
}


// Runs synchronously on the posting thread: errors are logged, and GST_BUS_DROP discards every
// message so none piles up on the bus.
GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    KLOGE("KivoMediaEngineImpl pipeline error from %s: %s", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
          error ? error->message : "");
    if (error) g_error_free(error);
  }
  return GST_BUS_DROP;
}

// Opus at 48 kHz, two channels, payload type 111, 10 ms minimum packet time and in-band FEC; the
// ssrc field fixes the sender SSRC drawn for this call. Video caps come from
// KivoVideoTransceiverCaps.
GstCaps* TransceiverCaps(bool audio, uint32_t ssrc) {
  if (audio) {
    return gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name", G_TYPE_STRING,
                               "OPUS", "clock-rate", G_TYPE_INT, 48000, "payload", G_TYPE_INT, kOpusPayloadType,
                               "encoding-params", G_TYPE_STRING, "2", "minptime", G_TYPE_STRING, "10",
                               "useinbandfec", G_TYPE_STRING, "1", "ssrc", G_TYPE_UINT, ssrc, nullptr);
  }
  return KivoVideoTransceiverCaps(ssrc);
}

}  // namespace

// init looks each name up; a single missing factory makes init fail before any thread starts.
std::vector<std::string> KivoMediaEngineImpl::RequiredElementFactories() {
  return {"webrtcbin", "rtpbin", "nicesrc", "nicesink", "dtlssrtpenc", "dtlssrtpdec", "srtpenc", "srtpdec",
          "rtpopuspay", "rtph264pay", "appsrc", "fakesink"};
}

// These thresholds feed setSendSideBweConfig only until createPeerConnection replaces config_ with
// the caller's configuration; the bitrate chain is built here so init can take sendBitrate_ as the
// default bitrate control.
KivoMediaEngineImpl::KivoMediaEngineImpl() {
  config_.kivoThresholdNetworkGood = 5;
  config_.kivoThresholdNetworkBad = 26;
  config_.kivoGccSpeedUpRate = 1.08f;
  config_.kivoGccSpeedDownRate = 1.0f;
  statsObserver_ = std::make_shared<KivoStatsObserver>(this);
  statsLoop_ = std::make_unique<KivoStatsLoop>(KivoGetTiming().statsPeriod);
  createSendBitrateChain();
  KLOGI("KivoMediaEngineImpl::KivoMediaEngineImpl");
}

KivoMediaEngineImpl::~KivoMediaEngineImpl() {
  KLOGI("KivoMediaEngineImpl::~KivoMediaEngineImpl");
  // No statistics reach this engine from here on: an answer still in flight finds the observer
  // detached (a delivery that is running ends first), and the loop ends with its current cycle.
  statsObserver_->detach();
  statsLoop_->stop();
  // deInit also closes any open call and stops both threads.
  deInit();
}

KivoMediaEngineHandler* KivoMediaEngineImpl::handler() {
  std::lock_guard<std::mutex> lock(handlerMutex_);
  // The pointer is returned after the lock is released; unRegisterHandler makes up for that by
  // waiting for a handler call already running on the signalling thread.
  return handler_;
}

int32_t KivoMediaEngineImpl::registerHandler(KivoMediaEngineHandler* handler) {
  KLOGI("[KivoMediaEngine] registerHandler handler:[%p]", static_cast<void*>(handler));
  std::lock_guard<std::mutex> lock(handlerMutex_);
  handler_ = handler;
  return 0;
}

int32_t KivoMediaEngineImpl::unRegisterHandler() {
  KLOGI("[KivoMediaEngine] unRegisterHandler");
  {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    handler_ = nullptr;
  }
  // No further statistics cycle is started for the cleared handler.
  if (statsLoop_->running()) statsLoop_->stop();
  // A handler call already running on "signaling_thread" finishes before this returns.
  if (signalingThread_ && !signalingThread_->isCurrent()) signalingThread_->invoke([] {});
  return 0;
}

int32_t KivoMediaEngineImpl::init(bool externalAudio) {
  KLOGI("KivoMediaEngineImpl::init");
  // A second init returns 0 without touching the threads or the externalAudio choice.
  if (initialized_) return 0;
  bool ok = EnsureGstInit();
  if (ok) {
    for (const std::string& name : RequiredElementFactories()) {
      GstElementFactory* factory = gst_element_factory_find(name.c_str());
      if (!factory) {
        KLOGW("KivoMediaEngineImpl::init element %s is missing", name.c_str());
        ok = false;
        break;
      }
      gst_object_unref(factory);
    }
  }
  if (!ok) {
    KLOGE("[KivoMediaEngine] Failed to CreatePeerConnectionFactory");
    return -1;
  }
  // The threads start only after every check passed, so a failed init leaves none running.
  workerThread_ = std::make_unique<KivoTaskThread>("worker_thread");
  workerThread_->start();
  signalingThread_ = std::make_unique<KivoTaskThread>("signaling_thread");
  signalingThread_->start();
  externalAudio_ = externalAudio;
  createAudioPath(externalAudio);
  {
    std::lock_guard<std::mutex> c(controlsMutex_);
    // Uses the engine's own SendBitrateController unless attachBitrateControl already set a
    // control before init.
    if (!bitrateControl_) bitrateControl_ = sendBitrate_.get();
  }
  initialized_ = true;
  return 0;
}

int32_t KivoMediaEngineImpl::deInit() {
  KLOGI("[KivoMediaEngine] deInit");
  // The call and local media go first, while both threads still run to take the tasks they may
  // post or invoke.
  closePeerConnection();
  releaseLocalMedia();
  {
    std::lock_guard<std::recursive_mutex> lock(pcMutex_);
    KLOGI("[KivoMediaEngine] DestroyPeerConnectionFactory");
  }
  // The loop posts to "signaling_thread": it ends before the thread does.
  statsLoop_->stop();
  // Not under pcMutex_: a task on "signaling_thread" may be waiting for it.
  if (workerThread_) workerThread_->stop();
  if (signalingThread_) signalingThread_->stop();
  {
    std::lock_guard<std::recursive_mutex> lock(pcMutex_);
    // From here createPeerConnection returns false until init runs again.
    initialized_ = false;
  }
  KLOGI("[KivoMediaEngine] destroy peer connection factory");
  return 0;
}

void KivoMediaEngineImpl::setChannelProfile(int32_t profile, bool isVideoCall) {
  KLOGI("KivoMediaEngineImpl::setChannelProfile profile %d, isVideoCall %d", profile, isVideoCall ? 1 : 0);
  channelProfile_ = profile;
  isVideoCall_ = isVideoCall;
}

void KivoMediaEngineImpl::setVideoProfile(int32_t width, int32_t height, int32_t fps, int32_t captureType) {
  KLOGI("KivoMediaEngineImpl::setVideoProfile width %d, height %d, fps %d", width, height, fps);
  width_ = width;
  height_ = height;
  fps_ = fps;
  captureType_ = captureType;
}

void KivoMediaEngineImpl::setCameraDeviceId(const std::string& deviceId) {
  KLOGI("KivoMediaEngineImpl::setCameraDeviceId:[%s]", deviceId.c_str());
  cameraDeviceId_ = deviceId;
}

// Replaces any current call with a new pipeline; false means not initialized or the pipeline could
// not be built or started. The settings are stored either way.
bool KivoMediaEngineImpl::createPeerConnection(const KivoPeerConnectionConfig& config) {
  if (config.turnServers.empty()) {
    KLOGI("KivoMediaEngineImpl::createPeerConnection min %d, max %d, gop %d, turns size %d", config.minBitrate,
          config.maxBitrate, config.gop2, 0);
  } else {
    KLOGI("KivoMediaEngineImpl::createPeerConnection min %d, max %d, gop %d, turns size %d, %s", config.minBitrate,
          config.maxBitrate, config.gop2, static_cast<int>(config.turnServers.size()),
          config.turnServers[0].address.c_str());
  }
  KivoAudioSettings audio;
  audio.enableAudioNack = config.anack == 1;
  audio.enableAudioFlexfec = config.afec == 1;
  KLOGI(audio.enableAudioFlexfec ? "KivoMediaEngineImpl::createPeerConnection audio_fec is enabled"
                                 : "KivoMediaEngineImpl::createPeerConnection audio_fec is disabled");
  // The unsigned cast turns negative rates into huge values, so they take the default too: -5
  // gives 100, 250 stays 250, 301 gives 100.
  if (static_cast<uint32_t>(config.afecrate) <= 300u) {
    audio.audioFlexfecRate = config.afecrate;
    KLOGI("KivoMediaEngineImpl::createPeerConnection audioFecRate %d", config.afecrate);
  } else {
    audio.audioFlexfecRate = 100;
    KLOGI("KivoMediaEngineImpl::createPeerConnection exceptional audioFecRate, set to default fec_rate=100");
  }
  audio.audioFlexfecMaxFrames = config.ffmf;
  audio.audioFlexfecMode = config.ffmt == 1;

  {
    std::lock_guard<std::mutex> s(settingsMutex_);
    turnServers_ = config.turnServers;
    config_ = config;
    startBitrate_ = config.startBitrate;
    minBitrate_ = config.minBitrate;
    maxBitrate_ = config.maxBitrate;
    fps_ = config.fps;
    audioSettings_ = audio;
  }
  // Settings stored above survive a call to an uninitialized engine and take effect with the first
  // call after init.
  if (!initialized_) return false;
  if (hasPeerConnection()) closePeerConnection();
  statsLoop_->clearStop();
  // The bitrate estimate, announcement and encoder target start over before the new generation
  // exists.
  resetSendBitrateChain();
  {
    std::lock_guard<std::recursive_mutex> lock(pcMutex_);
    // -1 matches no method (0 to 3), so the first logVideoProtection of the call always records
    // and logs its method.
    protectionMethod_ = -1;
    localAudioNack_ = remoteAudioNack_ = -1;
  }
  // Not under pcMutex_: a task on "signaling_thread" may be waiting for it.
  signalingThread_->invoke([this] {
    lastStats_.bytesSent = 0;  // the next period is a first one
    statsStartTime_ = 0;
    lastCounts_ = FrameCounts();
    lastVideoBytesSent_ = lastPairBytesSent_ = lastBweMs_ = 0;
    lastSenders_.clear();
    localSdpInfo_ = KivoSdpInfo();
    localCandidates_.clear();
    sdpCandidatesSent_ = false;
    emptyGatheringReported_ = false;
    candidateSeen_ = false;
  });

  std::lock_guard<std::recursive_mutex> lock(pcMutex_);
  // From here every task posted for this call carries this generation; closePeerConnection
  // increments generation_ again so all of them go stale.
  const uint64_t generation = ++generation_;
  gatheringActive_ = true;
  iceConnectionState_ = 0;
  farEndWatched_ = false;

  GstElement* pipeline = gst_pipeline_new("kivo-peer-connection");
  GstElement* webrtc = gst_element_factory_make("webrtcbin", "webrtc");
  if (!pipeline || !webrtc) {
    if (pipeline) gst_object_unref(pipeline);
    if (webrtc) gst_object_unref(webrtc);
    return false;
  }
  gst_bin_add(GST_BIN(pipeline), webrtc);
  // Max-bundle puts all media on one transport (session 0 of rtpbin, which watchFarEnd taps); the
  // relay policy keeps only TURN candidates, so without a usable TURN server no candidate appears
  // and the gathering timeout reports the empty result.
  g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "ice-transport-policy",
               GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
  gst_bus_set_sync_handler(bus, OnBusMessage, nullptr, nullptr);
  gst_object_unref(bus);

  bool loopbackTurn = false;
  for (const KivoTurnServer& server : config.turnServers) {
    std::string uri, host;
    if (!KivoTurnServerUri(server, &uri, &host)) {
      KLOGE("KivoMediaEngineImpl::createPeerConnection unusable turn address %s", server.address.c_str());
      continue;
    }
    // Remembered for the loopback base address added to the agent below.
    loopbackTurn = loopbackTurn || KivoIsLoopbackHost(host);
    gboolean added = FALSE;
    g_signal_emit_by_name(webrtc, "add-turn-server", uri.c_str(), &added);
    if (!added) KLOGE("KivoMediaEngineImpl::createPeerConnection turn server %s refused", server.address.c_str());
  }
  GObject* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (ice) {
    // Only set where the ICE agent has the property; TCP candidates stay off.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "ice-tcp")) g_object_set(ice, "ice-tcp", FALSE, nullptr);
    NiceAgent* agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) g_object_get(ice, "agent", &agent, nullptr);
    if (agent) {
      // Keepalives as connectivity checks: an unanswered one fails the path even when no media flows.
      g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
      // libnice leaves out the loopback interface: a TURN server on loopback needs it as a base.
      if (loopbackTurn) {
        NiceAddress address;
        nice_address_init(&address);
        if (nice_address_set_from_string(&address, "127.0.0.1")) nice_agent_add_local_address(agent, &address);
      }
      g_object_unref(agent);
    }
    g_object_unref(ice);
  }

  // SSRCs are drawn anew for every call; the loop redraws the video SSRC until it differs from the
  // audio one.
  std::random_device seed;
  std::mt19937 rng(seed());
  audioSsrc_ = RandomSsrc(rng);
  do {
    videoSsrc_ = RandomSsrc(rng);
  } while (videoSsrc_ == audioSsrc_);
  struct Section {
    bool audio;
    uint32_t ssrc;
  };
  std::vector<Section> sections{{true, audioSsrc_}};
  // Audio is always offered; a video section only when setChannelProfile marked the call as video.
  if (isVideoCall_) sections.push_back({false, videoSsrc_});
  attachLocalMedia(pipeline, webrtc);
  for (const Section& s : sections) {
    GstCaps* caps = TransceiverCaps(s.audio, s.ssrc);
    // The audio path and the video send stream make their transceivers from their sending pads.
    if ((s.audio && attachAudioPath(pipeline, webrtc, audio, caps)) ||
        (!s.audio && attachVideoSend(pipeline, webrtc, caps))) {
      gst_caps_unref(caps);
      continue;
    }
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, caps,
                          &transceiver);
    gst_caps_unref(caps);
    if (transceiver) gst_object_unref(transceiver);
  }
  // Runs after the transceivers exist.
  attachAudioFlexfec(pipeline, webrtc, audio);

  // One link per call: every handed reference below and the probes added at connected point to it.
  auto link = std::make_shared<Link>();
  link->engine = this;
  link->generation = generation;
  link->signaling = signalingThread_.get();
  g_signal_connect_data(webrtc, "on-ice-candidate", G_CALLBACK(OnIceCandidateSignal), HandedLink(link),
                        DeleteLinkRef, GConnectFlags(0));
  g_signal_connect_data(webrtc, "notify::ice-gathering-state", G_CALLBACK(OnGatheringNotify), HandedLink(link),
                        DeleteLinkRef, GConnectFlags(0));
  g_signal_connect_data(webrtc, "notify::ice-connection-state", G_CALLBACK(OnConnectionNotify), HandedLink(link),
                        DeleteLinkRef, GConnectFlags(0));
  // Needs no link: the callback only logs.
  g_signal_connect(webrtc, "notify::signaling-state", G_CALLBACK(OnSignalingNotify), nullptr);
  g_signal_connect_data(webrtc, "pad-added", G_CALLBACK(OnPadAdded), HandedLink(link), DeleteLinkRef,
                        GConnectFlags(0));

  // On failure the link's engine is cleared first, so any callback already fired finds nothing;
  // unreffing the pipeline releases the handed references, and pipeline_, webrtc_ and link_ stay
  // unset although generation_ was already incremented.
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    KLOGE("KivoMediaEngineImpl::createPeerConnection pipeline does not start");
    detachAudioPath();
    detachAudioFlexfec();
    {
      std::lock_guard<std::mutex> l(link->mutex);
      link->engine = nullptr;
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return false;
  }
  // Published only once the pipeline runs, so hasPeerConnection and requestDescription see a
  // started call.
  pipeline_ = pipeline;
  webrtc_ = webrtc;
  link_ = link;
  return true;
}

// Disconnecting by function releases each handed link reference through its destroy notify before
// the pipeline stops; the signaling-state handler holds no reference and is left to the pipeline's
// finalization.
void KivoMediaEngineImpl::stopPipeline(GstElement* pipeline, GstElement* webrtc) {
  if (webrtc) {
    g_signal_handlers_disconnect_matched(webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(OnIceCandidateSignal), nullptr);
    g_signal_handlers_disconnect_matched(webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(OnGatheringNotify), nullptr);
    g_signal_handlers_disconnect_matched(webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(OnConnectionNotify), nullptr);
    g_signal_handlers_disconnect_matched(webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(OnPadAdded), nullptr);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

// Safe to call with no call open: it still clears gathering and increments generation_, which
// makes every queued task of the old call stale.
void KivoMediaEngineImpl::closePeerConnection() {
  std::lock_guard<std::recursive_mutex> lock(pcMutex_);
  KLOGI("[KivoMediaEngine] closePeerConnection");
  gatheringActive_ = false;
  ++generation_;
  if (link_) {
    std::lock_guard<std::mutex> l(link_->mutex);
    // Taken under the link's mutex: a callback running into the engine finishes first, and later
    // ones see null.
    link_->engine = nullptr;
  }
  link_.reset();
  if (pipeline_) {
    KLOGI("[KivoMediaEngine] close webrtc peer connection");
    // The members are cleared before teardown so hasPeerConnection and the other pcMutex_ readers
    // see no call while it stops.
    GstElement* pipeline = pipeline_;
    GstElement* webrtc = webrtc_;
    pipeline_ = nullptr;
    webrtc_ = nullptr;
    detachAudioPath();
    detachAudioFlexfec();
    stopVideoPath();
    stopPipeline(pipeline, webrtc);
    releaseVideoPath();
    KLOGI("[KivoMediaEngine] destory webrtc peer connection");
  }
}

namespace {

// KivoTakeOver and KivoHandOver bracket each count on the streaming thread; a buffer adds its
// size, a list adds every buffer, so a list of 1200, 1200 and 300 bytes adds 2700.
GstPadProbeReturn OnTransportBytes(GstPad*, GstPadProbeInfo* info, gpointer data) {
  KivoTakeOver(data);
  auto* counter = static_cast<std::atomic<int64_t>*>(data);
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
    *counter += static_cast<int64_t>(gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)));
  } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    const guint n = gst_buffer_list_length(list);
    for (guint i = 0; i < n; ++i) *counter += static_cast<int64_t>(gst_buffer_get_size(gst_buffer_list_get(list, i)));
  }
  KivoHandOver(data);
  return GST_PAD_PROBE_OK;
}

// Holds the link and the observer, so both outlive the engine's call while the promise is pending.
struct StatsRequest {
  LinkRef link;
  std::shared_ptr<KivoStatsObserver> observer;
};

// webrtcbin's thread: the answer is copied and parsed on "signaling_thread".
void OnStatsPromise(GstPromise* promise, gpointer data) {
  auto* request = static_cast<StatsRequest*>(data);
  KivoTakeOver(request);
  const GstStructure* reply = gst_promise_get_reply(promise);
  // A detached observer gets nothing, which is how the destructor stops statistics reaching the
  // engine.
  if (reply && request->observer->attached()) {
    // The reply belongs to the promise, which is released below, so a copy goes to the signalling
    // thread; the post drops it when the link no longer holds an engine.
    std::shared_ptr<GstStructure> copy(gst_structure_copy(reply), gst_structure_free);
    std::shared_ptr<KivoStatsObserver> observer = request->observer;
    request->link->post([copy, observer](KivoMediaEngineImpl* e, uint64_t g) { e->deliverStats(g, observer, copy.get()); });
  }
  // Back, to whichever thread lets go of the promise last (and deletes the request).
  KivoHandOver(request);
  // Drops the reference requestStatsNow kept after emitting get-stats; the last release runs
  // DeleteStatsRequest.
  gst_promise_unref(promise);
}

// The promise's destroy notify: takes the request back on whichever thread releases the promise
// last, then deletes it.
void DeleteStatsRequest(gpointer data) {
  KivoTakeOver(data);
  delete static_cast<StatsRequest*>(data);
}

}  // namespace

// The transport's own byte counts: webrtcbin 1.22's candidate pair has none.
void KivoMediaEngineImpl::tapTransport() {
  // Called from watchFarEnd at ICE connected with pcMutex_ already held (it is recursive), so the
  // counts start at connected; nicesink's sink pad counts sent bytes, nicesrc's source pad
  // received ones.
  std::lock_guard<std::recursive_mutex> lock(pcMutex_);
  if (!webrtc_ || !link_) return;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(webrtc_));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstElement* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(element);
    const gchar* name = factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : nullptr;
    const bool sink = name && g_str_equal(name, "nicesink");
    const bool src = name && g_str_equal(name, "nicesrc");
    if (sink || src) {
      GstPad* pad = gst_element_get_static_pad(element, sink ? "sink" : "src");
      if (pad) {
        // Each probe gets its own LinkRef stored on the pad, released with the pad's data, so the
        // counter the probe writes lives as long as the pad.
        auto* ref = new LinkRef(link_);
        std::atomic<int64_t>* counter = sink ? &(*ref)->tapSent : &(*ref)->tapReceived;
        KivoHandOver(counter);  // to the transport's streaming thread
        // The counter lives in the link, which the probe's own reference keeps.
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          OnTransportBytes, counter, nullptr);
        g_object_set_data_full(G_OBJECT(pad), "kivo-tap-link", ref, DeleteLinkRefProbe);
        gst_object_unref(pad);
      }
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
}

// Zeros without a call or after closePeerConnection, since the counters live in the call's link.
std::pair<int64_t, int64_t> KivoMediaEngineImpl::transportBytes() {
  std::lock_guard<std::recursive_mutex> lock(pcMutex_);
  if (!link_) return {0, 0};
  return {link_->tapSent.load(), link_->tapReceived.load()};
}

// True means a request was queued on the signalling thread, not that statistics will arrive:
// requestStatsNow checks again there.
bool KivoMediaEngineImpl::requestStats() {
  if (!statsObserver_->attached()) return false;
  std::lock_guard<std::recursive_mutex> lock(pcMutex_);
  if (!webrtc_ || !link_ || !iceConnected()) return false;
  link_->post([](KivoMediaEngineImpl* e, uint64_t g) { e->requestStatsNow(g); });
  return true;
}

// Completed (3) would otherwise stop statistics and the far-end watch that require connected.
bool KivoMediaEngineImpl::iceConnected() const {
  // webrtcbin goes on from connected to completed (3), which the stack this follows never reports
  // with its continual gathering: both count as connected here.
  const int state = iceConnectionState_.load();
  return state == 2 || state == 3;
}

void KivoMediaEngineImpl::requestStatsNow(uint64_t generation) {
  std::lock_guard<std::recursive_mutex> lock(pcMutex_);
  // Asked for while connected: the state may have left connected before this ran (both run on
  // the signalling thread, in order).
  if (generation != generation_.load() || !webrtc_ || !link_ || !iceConnected()) return;
  ++statsRequests_;
  // Handed to webrtcbin's thread with the promise; DeleteStatsRequest frees it when the promise
  // goes.
  auto* request = new StatsRequest{link_, statsObserver_};
  KivoHandOver(request);  // to the promise's reply on webrtcbin's thread
  GstPromise* promise = gst_promise_new_with_change_func(OnStatsPromise, request, DeleteStatsRequest);
  // A null pad asks webrtcbin for the statistics of the whole peer connection.
  g_signal_emit_by_name(webrtc_, "get-stats", nullptr, promise);
}

GstElement* KivoMediaEngineImpl::webrtcForTests() {
  std::lock_guard<std::recursive_mutex> lock(pcMutex_);
  // The caller owns the returned reference and must unref it.
  return webrtc_ ? GST_ELEMENT(gst_object_ref(webrtc_)) : nullptr;
}

namespace {

struct DescriptionRequest {
  LinkRef link;
  bool isOffer;
};

// webrtcbin's thread: the reply holds the description under "offer" or "answer" as requested, or
// an error; with no description only a log follows and the handler hears nothing.
void OnDescriptionCreatedPromise(GstPromise* promise, gpointer data) {
  auto* request = static_cast<DescriptionRequest*>(data);
  KivoTakeOver(request);
  const GstStructure* reply = gst_promise_get_reply(promise);
  GstWebRTCSessionDescription* desc = nullptr;
  GError* error = nullptr;
  const char* field = request->isOffer ? "offer" : "answer";
  if (reply && gst_structure_has_field(reply, field))
    gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
  if (reply && gst_structure_has_field(reply, "error")) gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
  if (!desc) {
    KLOGI("KivoMediaEngineImpl::OnFailure error %s", error ? error->message : "no description");
  } else {
    // The shared_ptr frees the description after handleDescription ran, or at once if the post is
    // dropped because the call closed.
    std::shared_ptr<GstWebRTCSessionDescription> owned(desc, gst_webrtc_session_description_free);
    request->link->post([owned](KivoMediaEngineImpl* e, uint64_t g) { e->handleDescription(g, owned.get()); });
  }
  if (error) g_error_free(error);
  // Back, to whichever thread lets go of the promise last (and deletes the request).
  KivoHandOver(request);
  gst_promise_unref(promise);
}

void DeleteDescriptionRequest(gpointer data) {
  KivoTakeOver(data);
  delete static_cast<DescriptionRequest*>(data);
}

}  // namespace

void KivoMediaEngineImpl::requestDescription(bool isOffer) {
  std::lock_guard<std::recursive_mutex> lock(pcMutex_);
  // Without a running call nothing is requested and no description ever arrives.
  if (!webrtc_ || !link_) return;
  auto* request = new DescriptionRequest{link_, isOffer};
  KivoHandOver(request);  // to the promise's reply on webrtcbin's thread
  GstPromise* promise = gst_promise_new_with_change_func(OnDescriptionCreatedPromise, request, DeleteDescriptionRequest);
  g_signal_emit_by_name(webrtc_, isOffer ? "create-offer" : "create-answer", nullptr, promise);
}

void KivoMediaEngineImpl::createOffer() {
  KLOGI("[KivoMediaEngine] createOffer");
  requestDescription(true);
}

void KivoMediaEngineImpl::createAnswer() {
  KLOGI("[KivoMediaEngine] createAnswer");
  requestDescription(false);
}

// The signalling thread: sets the local description, records the SDP the handler receives with the
// first candidate, and arms the gathering timeout.
void KivoMediaEngineImpl::handleDescription(uint64_t generation, GstWebRTCSessionDescription* desc) {
  KLOGI("KivoMediaEngineImpl::OnSuccess");
  const bool isOffer = desc->type == GST_WEBRTC_SDP_TYPE_OFFER;
  std::string text = SdpText(desc);
  {
    std::lock_guard<std::recursive_mutex> lock(pcMutex_);
    // A description from a closed call is dropped; the generation check needs pcMutex_ to agree
    // with webrtc_.
    if (generation != generation_.load() || !webrtc_) return;
    // Audio FlexFEC: webrtcbin knows no FEC for audio; 118 and our FEC-FR group are ours to add.
    const auto flexfec = audioFlexfec();
    GstWebRTCSessionDescription* munged = nullptr;
    if (flexfec) {
      // The munged text replaces the original only if it differs and parses; otherwise webrtcbin
      // gets the description it produced.
      const std::string withFec = flexfec->mungeLocalDescription(text, isOffer, remoteOfferHasFlexfec_.load());
      GstSDPMessage* message = nullptr;
      if (withFec != text && gst_sdp_message_new_from_text(withFec.c_str(), &message) == GST_SDP_OK) {
        munged = gst_webrtc_session_description_new(desc->type, message);
        text = withFec;
      }
    }
    // The promise is released right after the emit; the outcome arrives only through
    // OnSetLocalDone's log.
    GstPromise* promise = gst_promise_new_with_change_func(OnSetLocalDone, nullptr, nullptr);
    g_signal_emit_by_name(webrtc_, "set-local-description", munged ? munged : desc, promise);
    gst_promise_unref(promise);
    if (munged) gst_webrtc_session_description_free(munged);
    // The send stream and the local NACK note use the text actually set, munged or not.
    if (flexfec) flexfec->addSendStream(text);
    noteAudioNack(true, KivoSdpOpusHasNack(text));
  }
  KLOGI("KivoMediaEngineImpl::OnSuccess sdp:[%s]", text.c_str());
  // Written before any candidate of this call reaches handleLocalCandidate on the same thread, so
  // the first report carries this SDP.
  localSdpInfo_.sdp = text;
  localSdpInfo_.isOffer = isOffer;
  // Gathering that never yields a candidate (no usable TURN server, no base address) would
  // otherwise leave the native engine waiting: after the bound it counts as complete.
  if (signalingThread_) {
    // The timeout carries the generation, so one armed for a closed call does nothing.
    signalingThread_->postDelayed(KivoGetTiming().gatheringTimeout,
                                  [this, generation] { handleGatheringTimeout(generation); });
  }
}

// The first candidate releases the description with every kept candidate in one report; later ones
// trickle one by one. With candidates A and B arriving while no handler is registered, then C
// after one is, the handler gets A, B and C together.
void KivoMediaEngineImpl::handleLocalCandidate(uint64_t generation, int mline, const std::string& candidate) {
  if (generation != generation_.load() || candidate.empty()) return;
  KivoCandidateFields fields;
  // IPv6 candidates are dropped; a candidate that does not parse is kept.
  if (KivoParseCandidate(candidate, &fields) && KivoIsIpv6Address(fields.address)) return;  // IPv6 is off
  KLOGI("KivoMediaEngineImpl::OnIceCandidate %s", candidate.c_str());
  candidateSeen_ = true;
  KivoCandidateInfo info;
  // The mid comes from the local SDP by m-line index, which is why localSdpInfo_ must be set
  // first.
  info.id = KivoMidForMLine(localSdpInfo_.sdp, mline);
  info.label = mline;
  info.candidate = candidate;
  localCandidates_.push_back(info);
  KivoMediaEngineHandler* h = handler();
  if (sdpCandidatesSent_) {
    int turns;
    {
      std::lock_guard<std::mutex> s(settingsMutex_);
      turns = static_cast<int>(turnServers_.size());
    }
    KLOGE("KivoMediaEngineImpl::OnIceCandidate error! total %d turns, another %d candidates here!", turns,
          static_cast<int>(localCandidates_.size()));
    if (h) h->onLocalCandidateReady(info.id, info.label, info.candidate);
    return;
  }
  if (!h) {
    // Kept with the description until a handler can take them both.
    KLOGE("KivoMediaEngineImpl::OnIceCandidate no handler, candidate kept");
    return;
  }
  sdpCandidatesSent_ = true;
  // Sent once per call: sdpCandidatesSent_ stays true until createPeerConnection resets it.
  h->onLocalSdpCandidatesReady(localSdpInfo_, localCandidates_, 0);
  localCandidates_.clear();
}

void KivoMediaEngineImpl::reportEmptyGathering() {
  KivoMediaEngineHandler* h = handler();
  // At most one empty report per call, and never after candidates were reported or once the call
  // closed.
  if (!h || sdpCandidatesSent_ || !gatheringActive_.load() || emptyGatheringReported_) return;
  emptyGatheringReported_ = true;
  h->onLocalSdpCandidatesReady(localSdpInfo_, localCandidates_, -1);
}

void KivoMediaEngineImpl::handleIceGatheringChange(uint64_t generation, int state) {
  if (generation != generation_.load()) return;
  KLOGI("KivoMediaEngineImpl::OnIceGatheringChange new_state %d", state);
  // 2 is webrtcbin's complete gathering state; any candidate already seen means no empty report.
  if (state != 2 || candidateSeen_) return;
  // webrtcbin can report completion before it hands out a candidate it already gathered; the
  // local description lists those, and their on-ice-candidate is still to come.
  if (localDescriptionHasCandidate()) {
    KLOGI("KivoMediaEngineImpl::OnIceGatheringChange candidate still on its way");
    return;
  }
  reportEmptyGathering();
}

bool KivoMediaEngineImpl::localDescriptionHasCandidate() {
  std::lock_guard<std::recursive_mutex> lock(pcMutex_);
  if (!webrtc_) return false;
  GstWebRTCSessionDescription* desc = nullptr;
  g_object_get(webrtc_, "local-description", &desc, nullptr);
  if (!desc) return false;
  const std::string text = SdpText(desc);
  gst_webrtc_session_description_free(desc);
  // Any candidate line counts, in any media section.
  return text.find("a=candidate:") != std::string::npos;
}

void KivoMediaEngineImpl::handleGatheringTimeout(uint64_t generation) {
  // Skipped if a candidate appeared, a report was sent or the timeout belongs to an old call.
  if (generation != generation_.load() || candidateSeen_ || sdpCandidatesSent_ || emptyGatheringReported_) return;
  KLOGW("KivoMediaEngineImpl::OnIceGatheringChange no candidate within %lld ms, gathering counts as complete",
        static_cast<long long>(KivoGetTiming().gatheringTimeout.count()));
  reportEmptyGathering();
}

// Reports states to the handler in the order the native engine expects: from checking (1) to
// completed (3) it first runs as connected (2); from connected (2) to failed (4) it first runs as
// disconnected (5). previous is read before those nested runs.
void KivoMediaEngineImpl::handleIceConnectionChange(uint64_t generation, int state) {
  if (generation != generation_.load()) return;
  // webrtcbin's collective state can go from checking straight to completed; connected always
  // comes first here, as the native engine acts on connected only.
  const int previous = iceConnectionState_.load();
  if (state == 3 && previous != 2 && previous != 3) handleIceConnectionChange(generation, 2);
  // Nor does it pass through disconnected when a connected path fails.
  if (state == 4 && (previous == 2 || previous == 3)) handleIceConnectionChange(generation, 5);
  // Repeats are dropped, so a nested run that already set the state is not reported twice.
  if (state == previous) return;
  KLOGI("[KivoMediaEngine] new_state %d", state);
  // Values outside 0 to 6 are passed to the handler as the state already stored.
  if (state >= 0 && state <= 6) iceConnectionState_ = state;
  // Runs again each time connected returns after disconnected; watchFarEnd's farEndWatched_ keeps
  // the taps from being added twice.
  if (state == 2) {
    applyConnectedSettings();
    startStatsLoop();
    watchFarEnd(generation);
  }
  if (KivoMediaEngineHandler* h = handler()) h->OnIceConnectionChange(iceConnectionState_.load());
}

// webrtcbin 1.22 keeps reporting connected when the far end vanishes (its ICE agent runs
// without consent checks): RTP or RTCP from the far end is the sign of life. Silence reports
// disconnected, longer silence failed; RTCP again reports connected.
void KivoMediaEngineImpl::watchFarEnd(uint64_t generation) {
  std::shared_ptr<Link> link;
  {
    std::lock_guard<std::recursive_mutex> lock(pcMutex_);
    // farEndWatched_ makes this run once per call; createPeerConnection resets it.
    if (generation != generation_.load() || !webrtc_ || !link_ || farEndWatched_) return;
    farEndWatched_ = true;
    link = link_;
    GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc_), "rtpbin");
    if (rtpbin) {
      GObject* session = nullptr;
      // With max-bundle all media share session 0, so its signals carry both audio and video RTCP.
      g_signal_emit_by_name(rtpbin, "get-internal-session", 0u, &session);
      if (session) {
        // Two handlers on the same signal: one only timestamps liveness, the other feeds reports
        // to the bitrate chain.
        g_signal_connect_data(session, "on-receiving-rtcp", G_CALLBACK(OnReceivingRtcp), HandedLink(link),
                              DeleteLinkRef, GConnectFlags(0));
        g_signal_connect_data(session, "on-receiving-rtcp", G_CALLBACK(OnReceivingRtcpReports), HandedLink(link),
                              DeleteLinkRef, GConnectFlags(0));
        g_signal_connect_data(session, "on-feedback-rtcp", G_CALLBACK(OnFeedbackRtcp), HandedLink(link),
                              DeleteLinkRef, GConnectFlags(0));
        g_signal_connect_data(session, "on-sending-rtcp", G_CALLBACK(OnSendingRtcp), HandedLink(link),
                              DeleteLinkRef, GConnectFlags(0));
        g_object_unref(session);
      }
      tapTransport();
      // The receive RTP pad of session 0 sees every incoming RTP packet, the other sign of life.
      GstPad* rtp = gst_element_get_static_pad(rtpbin, "recv_rtp_sink_0");
      if (rtp) {
        gst_pad_add_probe(rtp, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          OnFarEndPacket, HandedLink(link), DeleteLinkRefProbe);
        gst_object_unref(rtp);
      }
      gst_object_unref(rtpbin);
    }
  }
  // The first check runs now; it then repeats on the signalling thread until the call closes,
  // fails or is closed.
  checkFarEnd(generation);
}

// With a disconnected bound D and a failed bound F: silence of D or more while connected reports
// disconnected, F or more while disconnected reports failed, and under D while disconnected
// reports connected again. With D = 2000 ms, checks run every 500 ms; with D = 100 ms, every 50
// ms.
void KivoMediaEngineImpl::checkFarEnd(uint64_t generation) {
  std::shared_ptr<Link> link;
  {
    std::lock_guard<std::recursive_mutex> lock(pcMutex_);
    if (generation != generation_.load() || !link_) return;
    link = link_;
  }
  const KivoTiming timing = KivoGetTiming();
  const int64_t last = link->lastFarEndPacketMs.load();
  // Zero until the far end is heard at all, so a call that never received anything is not reported
  // disconnected here.
  const int64_t silence = last == 0 ? 0 : SteadyMs() - last;  // armed once the far end was heard
  const int state = iceConnectionState_.load();
  if (state == 2 || state == 3) {
    if (silence >= timing.farEndSilenceDisconnected.count()) {
      KLOGW("KivoMediaEngineImpl no packet from the far end for %lld ms", static_cast<long long>(silence));
      handleIceConnectionChange(generation, 5);
    }
  } else if (state == 5) {
    if (silence >= timing.farEndSilenceFailed.count()) {
      handleIceConnectionChange(generation, 4);
      return;  // failed is final for this peer connection
    }
    // Back to connected runs applyConnectedSettings and startStatsLoop again through
    // handleIceConnectionChange.
    if (silence < timing.farEndSilenceDisconnected.count()) handleIceConnectionChange(generation, 2);
  } else if (state == 4 || state == 6) {
    return;
  }
  if (signalingThread_) {
    const auto period = std::max<std::chrono::milliseconds>(timing.farEndSilenceDisconnected / 4,
                                                            std::chrono::milliseconds(50));
    signalingThread_->postDelayed(period, [this, generation] { checkFarEnd(generation); });
  }
}

void KivoMediaEngineImpl::applyConnectedSettings() {
  int32_t ns, start, min, max;
  {
    // The values are copied under settingsMutex_ and applied without it, since each setter takes
    // controlsMutex_ and waits on the worker thread.
    std::lock_guard<std::mutex> s(settingsMutex_);
    ns = config_.ns;
    start = startBitrate_;
    min = minBitrate_;
    max = maxBitrate_;
  }
  setNoiseSuppressionLevel(ns);
  setVideoMinMaxBitrate(start, min, max);
  setSendSideBweConfig();
}

bool KivoMediaEngineImpl::hasPeerConnection() {
  std::lock_guard<std::recursive_mutex> lock(pcMutex_);
  return webrtc_ != nullptr;
}

void KivoMediaEngineImpl::setNoiseSuppressionLevel(int32_t level) {
  KLOGI("KivoMediaEngineImpl::setNoiseSuppressionLevel level %d", level);
  if (!hasPeerConnection()) {
    KLOGE("KivoMediaEngineImpl::setNoiseSuppressionLevel m_peerConnection_ is null");
    return;
  }
  std::lock_guard<std::mutex> c(controlsMutex_);
  if (!audioProcessor_) {
    KLOGE("KivoMediaEngineImpl::setNoiseSuppressionLevel webRtcVoiceEngine is null");
    return;
  }
  KivoAudioProcessorControl* control = audioProcessor_;
  // The control runs on the worker thread; controlsMutex_ stays held until invoke returns, so
  // attachAudioProcessor cannot swap it meanwhile.
  if (workerThread_) workerThread_->invoke([control, level] { control->setNoiseSuppressionLevel(level); });
}

int32_t KivoMediaEngineImpl::setVideoMinMaxBitrate(int32_t start, int32_t min, int32_t max) {
  KLOGI("KivoMediaEngineImpl::SetVideoMinMaxBitrate start %d, min %d, max %d", start, min, max);
  // -1 for a non-positive maximum or no call; the limits are not stored for later.
  if (max <= 0 || !hasPeerConnection()) return -1;
  std::lock_guard<std::mutex> c(controlsMutex_);
  if (!bitrateControl_) {
    KLOGE("KivoMediaEngineImpl::SetVideoMinMaxBitrate videoMdiaChannel is null");
    return -1;
  }
  KivoBitrateControl* control = bitrateControl_;
  // Clamped before use: a minimum of 200000 becomes 300000, and a maximum of 8000000 becomes
  // 5000000; the start value passes unchanged.
  const int32_t low = std::max(min, 300000);
  const int32_t high = std::min(max, 5000000);
  if (workerThread_) workerThread_->invoke([control, start, low, high] { control->setSendVideoBitrate(start, low, high); });
  return 0;
}

void KivoMediaEngineImpl::setSendSideBweConfig() {
  KLOGI("KivoMediaEngineImpl::SetSendSideBweConfig");
  if (!hasPeerConnection()) {
    KLOGE("KivoMediaEngineImpl::SetSendSideBweConfig m_peerConnection_ is null");
    return;
  }
  std::lock_guard<std::mutex> c(controlsMutex_);
  if (!bitrateControl_) {
    KLOGE("KivoMediaEngineImpl::SetSendSideBweConfig videoMdiaChannel is null");
    return;
  }
  KivoBitrateControl* control = bitrateControl_;
  KivoPeerConnectionConfig config;
  {
    std::lock_guard<std::mutex> s(settingsMutex_);
    config = config_;
  }
  // The thresholds come from the caller's configuration, or from the constructor's defaults while
  // config_ still holds them.
  KivoBweThresholds thresholds;
  thresholds.networkGood = config.kivoThresholdNetworkGood;
  thresholds.networkBad = config.kivoThresholdNetworkBad;
  thresholds.speedUpRate = config.kivoGccSpeedUpRate;
  thresholds.speedDownRate = config.kivoGccSpeedDownRate;
  if (workerThread_) {
    workerThread_->invoke([control, &config, thresholds] {
      control->setSendSideBweConfig(config.gccS, config.gccRtt.data(), config.gccLoss.data(), thresholds);
    });
  }
}

// The remote description must start with "v=0", parse and hold a media section; otherwise nothing
// is applied and only a log follows.
void KivoMediaEngineImpl::setRemoteSdpCandidates(const KivoSdpInfo& sdp, const std::vector<KivoCandidateInfo>& candidates) {
  std::lock_guard<std::recursive_mutex> lock(pcMutex_);
  KLOGI("KivoMediaEngineImpl::setRemoteSdpCandidates isOffer %d, candidate size %d sdp %s", sdp.isOffer ? 1 : 0,
        static_cast<int>(candidates.size()), sdp.sdp.c_str());
  if (!webrtc_) return;
  GstSDPMessage* message = nullptr;
  if (sdp.sdp.rfind("v=0", 0) != 0 || gst_sdp_message_new_from_text(sdp.sdp.c_str(), &message) != GST_SDP_OK ||
      gst_sdp_message_medias_len(message) == 0) {
    if (message) gst_sdp_message_free(message);
    KLOGE("KivoMediaEngineImpl::setRemoteSdpCandidates CreateSessionDescription error");
    return;
  }
  // The far end's audio stream is checked before anything is applied.
  if (const auto flexfec = audioFlexfec(); flexfec && !flexfec->addRecvStream(sdp.sdp)) {
    gst_sdp_message_free(message);
    KLOGE("[KivoMediaEngine] set remote description fail, errormsg:%s", "audio stream parameters refused");
    return;
  }
  // handleDescription reads this when it munges the answer requested below.
  if (sdp.isOffer) remoteOfferHasFlexfec_ = KivoSdpHasPayloadType(sdp.sdp, "audio", kFlexfecPayloadType);
  // Only offers adapt the local video codec to the far end's choice.
  if (sdp.isOffer) matchVideoCodecToOffer(message);
  GstWebRTCSessionDescription* desc =
      gst_webrtc_session_description_new(sdp.isOffer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message);
  GstPromise* promise = gst_promise_new_with_change_func(OnSetRemoteDone, nullptr, nullptr);
  g_signal_emit_by_name(webrtc_, "set-remote-description", desc, promise);
  gst_promise_unref(promise);
  gst_webrtc_session_description_free(desc);
  noteAudioNack(false, KivoSdpOpusHasNack(sdp.sdp));
  {
    std::map<uint32_t, std::string> media;
    // The far end's video SSRCs become the ones appendReceiverEstimate measures and reports; they
    // are replaced with each remote description.
    KivoSsrcMediaFromSdp(sdp.sdp, &media);
    std::lock_guard<std::mutex> estimate(estimateMutex_);
    remoteVideoSsrcs_.clear();
    for (const auto& [ssrc, kind] : media)
      if (kind == "video") remoteVideoSsrcs_.push_back(ssrc);
  }
  // An offer's answer is requested right after the remote description and comes back through
  // handleDescription.
  if (sdp.isOffer) requestDescription(false);
  if (isVideoCall_) logVideoProtection(sdp.sdp);
  for (const KivoCandidateInfo& c : candidates) {
    KLOGI("KivoMediaEngineImpl::setRemoteSdpCandidates AddIceCandidate %s", c.candidate.c_str());
    KivoCandidateFields fields;
    // Unparsable candidates, negative m-line labels and IPv6 addresses are skipped; the rest go to
    // webrtcbin with the label as m-line index.
    if (!KivoParseCandidate(c.candidate, &fields) || c.label < 0 || KivoIsIpv6Address(fields.address)) continue;
    g_signal_emit_by_name(webrtc_, "add-ice-candidate", static_cast<guint>(c.label), c.candidate.c_str());
  }
}

void KivoMediaEngineImpl::attachAudioProcessor(KivoAudioProcessorControl* control) {
  std::lock_guard<std::mutex> c(controlsMutex_);
  audioProcessor_ = control;
}

// Set before init, this keeps init from defaulting to the engine's own controller.
void KivoMediaEngineImpl::attachBitrateControl(KivoBitrateControl* control) {
  std::lock_guard<std::mutex> c(controlsMutex_);
  bitrateControl_ = control;
}

KivoAudioSettings KivoMediaEngineImpl::audioSettings() const {
  std::lock_guard<std::mutex> s(settingsMutex_);
  // A copy, so callers never hold settingsMutex_ while using it.
  return audioSettings_;
}

// ---- local media, views and frames: kivo_media_engine_local.cpp.

void KivoMediaEngineImpl::setEnableSpeakerphone(bool enabled) {
  KLOGI("[KivoMediaEngine] setEnableSpeakerphone %d", enabled ? 1 : 0);
}

bool KivoMediaEngineImpl::isSpeakerphoneEnabled() {
  KLOGI("[KivoMediaEngine] isSpeakerphoneEnabled");
  return true;
}

}  // namespace kivo
