/*
 * Runs one user's WebRTC session as a pipeline around webrtcbin: it answers the user's offer,
 * hands each received Opus or H.264 packet to the sink callback, and sends other users' packets
 * back through two appsrcs after rewriting their SSRC, payload type, sequence number and
 * timestamp. The constructor builds the pipeline and connects webrtcbin's signals. answer() then
 * adds the send streams, sets both descriptions and collects candidates. pad-added links each
 * receive pad, send() rewrites and pushes a packet, and requestKeyFrame() pushes force-key-unit
 * events up the video appsinks. mutex_ guards the states, candidates, receivers and closed_ flag,
 * and sendMutex_ guards the send streams. close() undoes all of this and may be called more than
 * once.
 */
#include "forwarding_peer.h"

#include "kivo_flexfec_sdp.h"
#include "kivo_handover.h"
#include "kivo_sdp_text.h"
#include "webrtc_answerer.h"
#include "webrtc_descriptions.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video-event.h>
#include <gst/webrtc/webrtc.h>
#include <nice/nice.h>

#include <cstring>
#include <sstream>

namespace kivo::testsupport {
namespace {

// Tells Opus from the sender's other audio, both when choosing which receive pads to forward and
// in the send-side drop probe; packets of any other payload type are neither counted nor dropped.
constexpr int kOpusPayloadType = 111;

// The first payload type of the offer's m-line of that media (-1 without one).
int FirstPayloadType(const std::string& sdp, const char* media) {
  // Only the first matching m-line is read, and its fourth word is the payload type: "m=audio 9
  // UDP/TLS/RTP/SAVPF 111 118" gives 111.
  std::istringstream in(sdp);
  std::string line;
  const std::string prefix = std::string("m=") + media + " ";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::istringstream words(line);
    std::string m, port, proto;
    int pt = -1;
    words >> m >> port >> proto >> pt;
    return pt;
  }
  return -1;
}

int PayloadTypeOf(GstPad* pad) {
  // Stays -1 when the pad has no caps yet or its caps lack a "payload" field.
  int pt = -1;
  if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
    gst_structure_get_int(gst_caps_get_structure(caps, 0), "payload", &pt);
    gst_caps_unref(caps);
  }
  return pt;
}

}  // namespace

ForwardingPeer::ForwardingPeer(Options options, Sink sink, KeyFrameRequest onKeyFrameRequest, Connected onConnected)
    : options_(std::move(options)),
      sink_(std::move(sink)),
      onKeyFrameRequest_(std::move(onKeyFrameRequest)),
      onConnected_(std::move(onConnected)) {
  gst_init(nullptr, nullptr);
  pipeline_ = gst_pipeline_new("forwarding-peer");
  webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
  gst_bin_add(GST_BIN(pipeline_), webrtc_);
  // The user's packets are forwarded as they come: the jitter buffer only puts them in order.
  g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "ice-transport-policy",
               GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, "latency", 0u, nullptr);
  ConfigureRelayIce(webrtc_, options_.turnServers);
  g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(&ForwardingPeer::OnCandidate), this);
  g_signal_connect(webrtc_, "notify::ice-gathering-state", G_CALLBACK(&ForwardingPeer::OnStateNotify), this);
  g_signal_connect(webrtc_, "notify::connection-state", G_CALLBACK(&ForwardingPeer::OnStateNotify), this);
  g_signal_connect(webrtc_, "pad-added", G_CALLBACK(&ForwardingPeer::OnPadAdded), this);
  // From here webrtcbin's threads report into this object (each report takes it over).
  KivoHandOver(this);
  // Going to PLAYING here lets webrtcbin gather and accept descriptions as soon as answer() runs.
  gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

ForwardingPeer::~ForwardingPeer() { close(); }

// The order matters: send() is cut off first, then callbacks are disconnected, and only then does
// the NULL state stop the streaming threads; references are released last, once nothing can call
// back into this object.
void ForwardingPeer::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second close, including the one from the destructor, returns here.
    if (closed_) return;
    closed_ = true;
  }
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    // Clearing these under sendMutex_ makes a concurrent send() drop its copy instead of pushing
    // into a pipeline that is being torn down.
    audio_.appsrc = video_.appsrc = nullptr;  // owned by the pipeline
  }
  if (flexfec_) flexfec_->detach();
  g_signal_handlers_disconnect_by_data(webrtc_, this);
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  // The streaming threads have stopped: what their last calls did comes before the rest of the
  // close (and the end of this object).
  KivoTakeOver(this);
  std::vector<GstElement*> receivers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapped out under the lock so that the unrefs run without holding mutex_.
    receivers.swap(receivers_);
  }
  for (GstElement* r : receivers) gst_object_unref(r);
  gst_object_unref(pipeline_);
  pipeline_ = nullptr;
  webrtc_ = nullptr;
}

// The label is webrtcbin's m-line index; answer() later adds the matching mid as the candidate id.
void ForwardingPeer::OnCandidate(GstElement*, unsigned mline, char* candidate, void* self) {
  auto* p = static_cast<ForwardingPeer*>(self);
  KivoTakeOver(p);
  std::lock_guard<std::mutex> lock(p->mutex_);
  KivoCandidateInfo info;
  info.label = static_cast<int32_t>(mline);
  info.candidate = candidate ? candidate : "";
  p->candidates_.push_back(info);
  p->cond_.notify_all();
}

void ForwardingPeer::OnStateNotify(void* object, void*, void* self) {
  auto* p = static_cast<ForwardingPeer*>(self);
  KivoTakeOver(p);
  GstWebRTCICEGatheringState gathering = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
  GstWebRTCPeerConnectionState peer = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
  // Both properties are read whichever of them changed, so one handler serves both notify signals.
  g_object_get(object, "ice-gathering-state", &gathering, "connection-state", &peer, nullptr);
  bool connected = false;
  {
    std::lock_guard<std::mutex> lock(p->mutex_);
    p->gatheringState_ = static_cast<int>(gathering);
    // Only a transition into CONNECTED counts, so onConnected_ fires once per connection, and
    // again only after the state has left CONNECTED and come back.
    connected = peer == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED &&
                p->peerState_ != static_cast<int>(GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED);
    p->peerState_ = static_cast<int>(peer);
    p->cond_.notify_all();
  }
  // Called outside mutex_: the server's callback reaches other peers and asks them for key frames.
  if (connected && p->onConnected_) p->onConnected_();
}

// Prepares one outgoing stream with a fresh SSRC and a random first sequence number. It returns
// false when no sink pad can be requested or linked, or when the caps do not reach webrtcbin
// within candidateWait; the appsrc is then left unpublished, so send() drops that kind.
bool ForwardingPeer::addSendStream(ForwardedKind kind, int payloadType) {
  const bool audio = kind == ForwardedKind::kAudio;
  Stream& stream = audio ? audio_ : video_;
  stream.payloadType = payloadType;
  stream.ssrc = KivoRandomSsrcExcept({audio_.ssrc, video_.ssrc});
  stream.seq = static_cast<uint16_t>(g_random_int());
  GstCaps* caps = audio ? gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name",
                                              G_TYPE_STRING, "OPUS", "clock-rate", G_TYPE_INT, 48000, "payload",
                                              G_TYPE_INT, payloadType, "encoding-params", G_TYPE_STRING, "2",
                                              "ssrc", G_TYPE_UINT, stream.ssrc, nullptr)
                        : gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
                                              G_TYPE_STRING, "H264", "clock-rate", G_TYPE_INT, 90000, "payload",
                                              G_TYPE_INT, payloadType, "ssrc", G_TYPE_UINT, stream.ssrc, nullptr);
  GstElement* src = gst_element_factory_make("appsrc", audio ? "audio-out" : "video-out");
  g_object_set(src, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "max-bytes",
               static_cast<guint64>(4 << 20), nullptr);
  gst_bin_add(GST_BIN(pipeline_), src);
  GstPad* srcPad = gst_element_get_static_pad(src, "src");
  GstPad* sink = gst_element_request_pad_simple(webrtc_, "sink_%u");
  bool linked = sink && gst_pad_link(srcPad, sink) == GST_PAD_LINK_OK;
  if (linked) {
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sink, "transceiver", &transceiver, nullptr);
    if (transceiver) {
      GstCaps* preferences = gst_caps_copy(caps);
      // The SSRC stays in the appsrc caps, which webrtcbin sends with, but is removed from the
      // codec preferences that shape the negotiated description.
      gst_structure_remove_field(gst_caps_get_structure(preferences, 0), "ssrc");
      g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, "codec-preferences",
                   preferences, nullptr);
      gst_caps_unref(preferences);
      gst_object_unref(transceiver);
    }
    // The probes below run on streaming threads: each takes this object over, and hands it back
    // for the close.
    KivoHandOver(this);
    if (audio) {
      // The packets send() pushes into the source were written on the sender's thread: taken
      // over here, ahead of our own FlexFEC's probe, which reads them.
      gst_pad_add_probe(
          srcPad, GST_PAD_PROBE_TYPE_BUFFER,
          [](GstPad*, GstPadProbeInfo* info, gpointer) -> GstPadProbeReturn {
            KivoTakeOver(GST_PAD_PROBE_INFO_BUFFER(info));
            return GST_PAD_PROBE_OK;
          },
          nullptr, nullptr);
      // Our own FlexFEC protects what we send; the drop comes after it (FEC packets pass).
      if (flexfec_) flexfec_->attachSend(srcPad);
      // On webrtcbin's sink pad, after any FlexFEC attached to the source pad: with
      // dropSentAudioEvery 3, the 3rd, 6th and 9th Opus packets are dropped, while FEC packets
      // neither advance the count nor get dropped.
      gst_pad_add_probe(
          sink, GST_PAD_PROBE_TYPE_BUFFER,
          [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
            KivoTakeOver(data);
            auto* p = static_cast<ForwardingPeer*>(data);
            GstPadProbeReturn result = GST_PAD_PROBE_OK;
            GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
            if (gst_rtp_buffer_map(GST_PAD_PROBE_INFO_BUFFER(info), GST_MAP_READ, &rtp)) {
              const bool opus = gst_rtp_buffer_get_payload_type(&rtp) == kOpusPayloadType;
              gst_rtp_buffer_unmap(&rtp);
              const int every = p->options_.dropSentAudioEvery;
              const uint64_t n = opus ? ++p->audioSent_ : 0;
              if (opus && every > 0 && n % static_cast<uint64_t>(every) == 0) {
                ++p->audioDropped_;
                result = GST_PAD_PROBE_DROP;
              }
            }
            KivoHandOver(data);
            return result;
          },
          this, nullptr);
    } else {
      // The user's key-frame requests (its PLIs reach our session, which asks upstream).
      gst_pad_add_probe(
          srcPad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
          [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
            KivoTakeOver(data);
            auto* p = static_cast<ForwardingPeer*>(data);
            if (gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info))) {
              ++p->keyIn_;
              if (p->onKeyFrameRequest_) p->onKeyFrameRequest_();
            }
            KivoHandOver(data);
            return GST_PAD_PROBE_OK;
          },
          this, nullptr);
    }
  }
  gst_element_sync_state_with_parent(src);
  // The transceiver takes its kind from the caps: they must reach webrtcbin before the offer.
  if (linked) {
    // Nothing signals cond_ when caps arrive, so this polls every 5 ms; wait_for releases mutex_
    // while it waits.
    const auto deadline = std::chrono::steady_clock::now() + options_.candidateWait;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!gst_pad_has_current_caps(sink) && std::chrono::steady_clock::now() < deadline)
      cond_.wait_for(lock, std::chrono::milliseconds(5));
    linked = gst_pad_has_current_caps(sink);
  }
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    // Published only when linked, because send() pushes into whatever appsrc it finds here.
    stream.appsrc = linked ? src : nullptr;
  }
  gst_object_unref(srcPad);
  if (sink) gst_object_unref(sink);
  gst_caps_unref(caps);
  return linked;
}

bool ForwardingPeer::answer(const std::string& offerSdp, const std::vector<KivoCandidateInfo>& offerCandidates,
                            KivoSdpInfo* answer, std::vector<KivoCandidateInfo>* candidates) {
  // After close() webrtc_ is null, so a closed peer answers nothing.
  if (!webrtc_) return false;
  const bool offerHasFec = KivoSdpHasPayloadType(offerSdp, "audio", 118);
  const uint32_t farAudio = KivoReadAudioStreamParams(offerSdp).audioSsrc();
  // The FlexFEC object must exist before addSendStream, which attaches it to the audio source pad.
  if (offerHasFec) {
    KivoAudioSettings settings;
    settings.enableAudioFlexfec = true;
    flexfec_ = std::make_shared<KivoAudioFlexfec>(settings);
  }
  const int audioPt = FirstPayloadType(offerSdp, "audio");
  const int videoPt = FirstPayloadType(offerSdp, "video");
  // The send streams are added before the remote description so that webrtcbin pairs the offer's
  // m-lines with transceivers that already have their kind.
  if (audioPt >= 0 && !addSendStream(ForwardedKind::kAudio, audioPt)) return false;
  if (videoPt >= 0 && !addSendStream(ForwardedKind::kVideo, videoPt)) return false;
  if (flexfec_) {
    // The FlexFEC SSRC is kept apart from both of our own SSRCs and from the far side's audio
    // SSRC.
    flexfec_->setLocalFlexfecSsrc(KivoRandomSsrcExcept({audio_.ssrc, video_.ssrc, farAudio}));
    flexfec_->attachReceive(webrtc_);
    flexfec_->addRecvStream(offerSdp);
  }

  if (!ApplyDescription(webrtc_, "set-remote-description", SdpKind::kOffer, offerSdp)) return false;

  std::string text;
  if (!CreateDescription(webrtc_, SdpKind::kAnswer, &text)) return false;
  text = AddFlexfecToAnswer(offerSdp, text);
  // When the generated answer announces no audio SSRC, our sending SSRC is written in so the user
  // can tell our audio stream apart.
  if (audio_.ssrc != 0 && KivoReadAudioStreamParams(text).ssrcs.empty()) text = AddAudioSsrcLine(text, audio_.ssrc);
  if (flexfec_) text = flexfec_->mungeLocalDescription(text, false, offerHasFec);

  if (!ApplyDescription(webrtc_, "set-local-description", SdpKind::kAnswer, text)) return false;
  if (flexfec_) flexfec_->addSendStream(text);
  // Remote candidates are added only after the local description is set.
  for (const auto& c : offerCandidates) addRemoteCandidate(c);

  std::unique_lock<std::mutex> lock(mutex_);
  // webrtcbin may report gathering complete before it hands out the last candidate.
  cond_.wait_for(lock, options_.candidateWait, [&] { return gatheringState_ == 2 && !candidates_.empty(); });
  answer->sdp = text;
  answer->isOffer = false;
  *candidates = candidates_;
  // Each candidate's id becomes the mid of the m-line its label indexes in the final answer text.
  for (auto& c : *candidates) c.id = KivoMidForMLine(text, c.label);
  return true;
}

void ForwardingPeer::addRemoteCandidate(const KivoCandidateInfo& candidate) {
  // Same thread as close (no lock across the signal: webrtcbin may notify a state at once).
  if (!webrtc_) return;
  g_signal_emit_by_name(webrtc_, "add-ice-candidate", static_cast<guint>(candidate.label),
                        candidate.candidate.c_str());
}

void ForwardingPeer::OnPadAdded(GstElement*, GstPad* pad, void* self) {
  // Only source pads carry received media; sink pads are the ones that addSendStream requests.
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  KivoTakeOver(self);
  static_cast<ForwardingPeer*>(self)->linkReceivePad(pad);
}

// Every received pad is linked so that it is drained: forwarded media goes to an appsink that
// feeds sink_, and anything else, such as the sender's FlexFEC, goes to a fakesink.
void ForwardingPeer::linkReceivePad(GstPad* pad) {
  // The kind comes from the pad's transceiver, the payload type from the name of rtpbin's pad
  // behind it (recv_rtp_src_<session>_<ssrc>_<pt>): a pad may be added before its caps are set.
  GstWebRTCKind transceiverKind = GST_WEBRTC_KIND_UNKNOWN;
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(pad, "transceiver", &transceiver, nullptr);
  if (transceiver) {
    g_object_get(transceiver, "kind", &transceiverKind, nullptr);
    gst_object_unref(transceiver);
  }
  int pt = PayloadTypeOf(pad);
  if (pt < 0 && GST_IS_GHOST_PAD(pad)) {
    if (GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(pad))) {
      const std::string name = GST_PAD_NAME(target);
      // The payload type is the last underscore field of the target name:
      // "recv_rtp_src_0_12345_111" gives 111.
      if (name.rfind("recv_rtp_src_", 0) == 0) pt = std::atoi(name.substr(name.rfind('_') + 1).c_str());
      gst_object_unref(target);
    }
  }
  bool audio = transceiverKind == GST_WEBRTC_KIND_AUDIO, video = transceiverKind == GST_WEBRTC_KIND_VIDEO;
  // Used only when the transceiver gives no kind; the caps' "media" field decides instead.
  if (!audio && !video) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* st = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    const char* media = st ? gst_structure_get_string(st, "media") : nullptr;
    audio = media && std::strcmp(media, "audio") == 0;
    video = media && std::strcmp(media, "video") == 0;
    if (caps) gst_caps_unref(caps);
  }
  // Opus is forwarded (not the sender's FlexFEC stream, which protects its own SSRC); so is the
  // video (H.264 is the only video codec of the offers).
  const bool forward = (audio && pt == kOpusPayloadType) || video;
  const ForwardedKind kind = audio ? ForwardedKind::kAudio : ForwardedKind::kVideo;
  GstObject* parent = gst_element_get_parent(webrtc_);
  // A webrtcbin that is no longer in a bin gets nothing linked.
  if (!parent) return;
  GstElement* sink;
  if (forward) {
    sink = gst_element_factory_make("appsink", nullptr);
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer data) -> GstFlowReturn {
      KivoTakeOver(data);
      auto* p = static_cast<ForwardingPeer*>(data);
      GstSample* sample = gst_app_sink_pull_sample(appsink);
      if (!sample) return GST_FLOW_EOS;
      // The kind is the sink's own: set once below, before any sample.
      const auto kind = static_cast<ForwardedKind>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(appsink), "kind")));
      (kind == ForwardedKind::kAudio ? p->audioIn_ : p->videoIn_)++;
      if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
        if (kind == ForwardedKind::kVideo) p->countVideoGap(G_OBJECT(appsink), buffer);
        if (p->sink_) p->sink_(kind, buffer);
      }
      gst_sample_unref(sample);
      KivoHandOver(data);
      return GST_FLOW_OK;
    };
    g_object_set_data(G_OBJECT(sink), "kind", GINT_TO_POINTER(static_cast<int>(kind)));
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    std::lock_guard<std::mutex> lock(mutex_);
    // Only video appsinks are kept, with their own reference, because requestKeyFrame pushes its
    // events up through them; close() releases these references.
    if (kind == ForwardedKind::kVideo) receivers_.push_back(GST_ELEMENT(gst_object_ref(sink)));
  } else {
    sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  }
  gst_bin_add(GST_BIN(parent), sink);
  gst_element_sync_state_with_parent(sink);
  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  gst_pad_link(pad, sinkPad);
  gst_object_unref(sinkPad);
  gst_object_unref(parent);
}

// On the sink's streaming thread: the sink keeps the next sequence number it expects.
void ForwardingPeer::countVideoGap(GObject* sink, GstBuffer* buffer) {
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return;
  const uint16_t seq = gst_rtp_buffer_get_seq(&rtp);
  gst_rtp_buffer_unmap(&rtp);
  const gpointer expected = g_object_get_data(sink, "next-seq");  // seq + 1, so never null once set
  if (expected) {
    const auto gap = static_cast<uint16_t>(seq - static_cast<uint16_t>(GPOINTER_TO_UINT(expected) - 1));
    // A gap of 0x8000 or more means the packet is older than expected (reordered or repeated), so
    // it is not counted.
    if (gap != 0 && gap < 0x8000) videoMissingIn_ += gap;
  }
  g_object_set_data(sink, "next-seq", GUINT_TO_POINTER(static_cast<guint>(static_cast<uint16_t>(seq + 1)) + 1));
}

void ForwardingPeer::send(ForwardedKind kind, GstBuffer* in) {
  const bool audio = kind == ForwardedKind::kAudio;
  // A deep copy, since the same incoming buffer goes to every receiver and each one rewrites its
  // headers differently.
  GstBuffer* out = gst_buffer_copy_deep(in);
  GstElement* appsrc = nullptr;
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    Stream& stream = audio ? audio_ : video_;
    if (!stream.appsrc) {
      gst_buffer_unref(out);
      return;
    }
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(out, GST_MAP_READWRITE, &rtp)) {
      gst_buffer_unref(out);
      return;
    }
    const uint32_t sourceSsrc = gst_rtp_buffer_get_ssrc(&rtp);
    const uint32_t sourceTs = gst_rtp_buffer_get_timestamp(&rtp);
    const uint16_t sourceSeq = gst_rtp_buffer_get_seq(&rtp);
    // Rebasing example: audio last sent at timestamp 1000 with 500 as the next sequence number,
    // and a new sender starting at timestamp 50000 and sequence 20, give a timestamp offset of
    // 1960 - 50000 = -48040 and a sequence offset of 480. Its first packet goes out as timestamp
    // 1960 and sequence 500.
    if (!stream.started || sourceSsrc != stream.lastSourceSsrc) {
      // A new sender (the user rejoined): our stream goes on one frame after where it was, and
      // its sequence numbers with the next one.
      const uint32_t next = stream.started ? stream.lastTimestamp + (audio ? 960u : 3000u) : g_random_int();
      stream.timestampOffset = static_cast<int64_t>(next) - static_cast<int64_t>(sourceTs);
      stream.seqOffset = static_cast<uint16_t>(stream.seq - sourceSeq);
      stream.lastSourceSsrc = sourceSsrc;
      stream.started = true;
    }
    // The sum is cut back to 32 bits, so the timestamp wraps modulo 2^32 as RTP timestamps do.
    const auto ts = static_cast<uint32_t>(static_cast<int64_t>(sourceTs) + stream.timestampOffset);
    stream.lastTimestamp = ts;
    // The sender's numbering shifted, not counted anew: what was lost on the way in stays a gap.
    const auto seq = static_cast<uint16_t>(sourceSeq + stream.seqOffset);
    stream.seq = static_cast<uint16_t>(seq + 1);
    gst_rtp_buffer_set_ssrc(&rtp, stream.ssrc);
    gst_rtp_buffer_set_payload_type(&rtp, static_cast<guint8>(stream.payloadType));
    gst_rtp_buffer_set_seq(&rtp, seq);
    gst_rtp_buffer_set_timestamp(&rtp, ts);
    // firstKeyFrameDrop_ is 0 while waiting for a key frame, 1 while dropping, and 2 once done. An
    // SPS (7), PPS (8) or IDR (5) NAL unit, either as a single NAL unit or as the first unit
    // inside an FU-A, starts the drop, and the packet carrying the marker is the last one dropped.
    if (!audio && options_.dropFirstSentKeyFrame && firstKeyFrameDrop_ < 2) {
      // The key frame's parameter sets or IDR slice (single NAL units or FU-A fragments) start the
      // drop; the packet that ends the picture (the marker) ends it.
      const auto* payload = static_cast<const uint8_t*>(gst_rtp_buffer_get_payload(&rtp));
      const guint size = gst_rtp_buffer_get_payload_len(&rtp);
      int type = size > 0 ? payload[0] & 0x1f : 0;
      if (type == 28 && size > 1) type = payload[1] & 0x1f;
      if (firstKeyFrameDrop_ == 0 && (type == 5 || type == 7 || type == 8)) firstKeyFrameDrop_ = 1;
      if (firstKeyFrameDrop_ == 1) {
        if (gst_rtp_buffer_get_marker(&rtp)) firstKeyFrameDrop_ = 2;
        gst_rtp_buffer_unmap(&rtp);
        gst_buffer_unref(out);
        ++videoDropped_;
        return;
      }
    }
    // The sender's header extensions carry its own session's identifiers.
    gst_rtp_buffer_remove_extension_data(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    appsrc = GST_ELEMENT(gst_object_ref(stream.appsrc));
  }
  // With the timestamps cleared, appsrc's do-timestamp stamps the buffer from the pipeline clock
  // as it enters.
  GST_BUFFER_PTS(out) = GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
  KivoHandOver(out);  // to the source's streaming thread (taken over by the probe on its pad)
  (audio ? audioOut_ : videoOut_)++;
  // The push takes ownership of out; the extra reference on appsrc keeps it alive even if close()
  // clears stream.appsrc meanwhile.
  gst_app_src_push_buffer(GST_APP_SRC(appsrc), out);
  gst_object_unref(appsrc);
}

// Each video appsink gets an upstream force-key-unit event that travels back into webrtcbin toward
// the user who sends that video. keyOut_ counts one event per appsink. After close() the method
// does nothing.
void ForwardingPeer::requestKeyFrame() {
  std::vector<GstElement*> sinks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    // The sinks are referenced under the lock and the events are pushed outside it, so close() can
    // release receivers_ while events are still in flight.
    for (GstElement* s : receivers_) sinks.push_back(GST_ELEMENT(gst_object_ref(s)));
  }
  for (GstElement* s : sinks) {
    GstPad* pad = gst_element_get_static_pad(s, "sink");
    ++keyOut_;
    gst_pad_push_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    gst_object_unref(pad);
    gst_object_unref(s);
  }
}

// Returns true at once when the peer is already connected, and false if the timeout passes before
// it connects.
bool ForwardingPeer::waitForPeerConnected(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cond_.wait_for(lock, timeout,
                        [&] { return peerState_ == static_cast<int>(GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED); });
}

// A snapshot taken field by field, so counters that change meanwhile may be read at slightly
// different moments.
ForwardingPeer::Counters ForwardingPeer::counters() {
  Counters c;
  c.audioIn = audioIn_;
  c.videoIn = videoIn_;
  c.audioOut = audioOut_;
  c.videoOut = videoOut_;
  c.audioDropped = audioDropped_;
  c.videoMissingIn = videoMissingIn_;
  c.videoDropped = videoDropped_;
  c.keyFrameRequestsIn = keyIn_;
  c.keyFrameRequestsOut = keyOut_;
  return c;
}

std::string ForwardingPeer::localDescription() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Once closed, webrtc_ is null and an empty description is returned.
  if (closed_) return "";
  return DescriptionProperty(webrtc_, "local-description");
}

}  // namespace kivo::testsupport
