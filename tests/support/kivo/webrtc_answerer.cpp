/*
 * Runs a GStreamer webrtcbin as the far peer in tests. It answers or makes offers over relay-only
 * ICE, sends a silent or sine Opus stream and optionally H.264 video, and decodes received Opus
 * into a 48 kHz mono PCM buffer for measuring. Callbacks on webrtcbin's threads (candidates, state
 * notices, new pads, PCM samples, caps changes) write shared fields under mutex_ and notify cond_.
 * The blocking calls wait on cond_ up to options_.candidateWait or their own timeout.
 * startSendingTone and sendVideo must precede answer so the FlexFEC sender and the video
 * transceiver exist in time. The free functions at the end analyse PCM, read chosen candidate
 * types from statistics, and build a signalling command.
 */
#include "webrtc_answerer.h"

#include "kivo_flexfec_sdp.h"
#include "kivo_sdp_text.h"
#include "webrtc_descriptions.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/nice.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

namespace kivo::testsupport {

// Acts only when the offer lists payload type 118 on audio and the answer does not. It then
// appends " 118" to the audio m-line and adds a flexfec-03 rtpmap after every audio rtpmap line
// containing the uppercase text OPUS. Every line of the result ends in CRLF.
std::string AddFlexfecToAnswer(const std::string& offer, const std::string& answer) {
  if (!KivoSdpHasPayloadType(offer, "audio", 118) || KivoSdpHasPayloadType(answer, "audio", 118)) return answer;
  std::istringstream in(answer);
  std::string line, out;
  bool inAudio = false;
  while (std::getline(in, line)) {
    // A trailing CR is stripped so the appended payload number lands before the line ending, and
    // the line is re-ended with exactly one CRLF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Every m= line resets the section flag, so only lines inside the audio section are edited.
    if (line.rfind("m=", 0) == 0) inAudio = line.rfind("m=audio", 0) == 0;
    if (inAudio && line.rfind("m=audio", 0) == 0) line += " 118";
    out += line + "\r\n";
    if (inAudio && line.rfind("a=rtpmap:", 0) == 0 && line.find("OPUS") != std::string::npos)
      out += "a=rtpmap:118 flexfec-03/48000/2\r\n";
  }
  return out;
}

// Registers each TURN server that KivoTurnServerUri can turn into a URI and skips entries it
// rejects. TCP candidates are then switched off on the ICE agent.
void ConfigureRelayIce(GstElement* webrtc, const std::vector<KivoTurnServer>& turnServers) {
  bool loopback = false;
  for (const auto& server : turnServers) {
    std::string uri, host;
    if (!KivoTurnServerUri(server, &uri, &host)) continue;
    loopback = loopback || KivoIsLoopbackHost(host);
    gboolean added = FALSE;
    g_signal_emit_by_name(webrtc, "add-turn-server", uri.c_str(), &added);
  }
  GObject* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (ice) {
    g_object_set(ice, "ice-tcp", FALSE, nullptr);
    if (loopback) {
      NiceAgent* agent = nullptr;
      g_object_get(ice, "agent", &agent, nullptr);
      if (agent) {
        NiceAddress address;
        nice_address_init(&address);
        nice_address_set_from_string(&address, "127.0.0.1");
        nice_agent_add_local_address(agent, &address);
        // g_object_get handed out references to both the agent and the ICE object, and each is
        // released once it has been used.
        g_object_unref(agent);
      }
    }
    g_object_unref(ice);
  }
}

// The bin uses max-bundle, so every stream shares one transport, and a relay-only ICE policy. All
// handlers are connected before the pipeline is set to PLAYING, so no early candidate or state
// change is missed.
WebRtcAnswerer::WebRtcAnswerer(Options options) : options_(std::move(options)) {
  gst_init(nullptr, nullptr);
  pipeline_ = gst_pipeline_new("answerer");
  webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
  gst_bin_add(GST_BIN(pipeline_), webrtc_);
  g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "ice-transport-policy",
               GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
  ConfigureRelayIce(webrtc_, options_.turnServers);
  g_signal_connect(webrtc_, "on-ice-candidate", G_CALLBACK(&WebRtcAnswerer::OnCandidate), this);
  // All three notices go to one handler, which rereads all three properties, so the stored states
  // stay consistent with one another.
  g_signal_connect(webrtc_, "notify::ice-gathering-state", G_CALLBACK(&WebRtcAnswerer::OnStateNotify), this);
  g_signal_connect(webrtc_, "notify::ice-connection-state", G_CALLBACK(&WebRtcAnswerer::OnStateNotify), this);
  g_signal_connect(webrtc_, "notify::connection-state", G_CALLBACK(&WebRtcAnswerer::OnStateNotify), this);
  g_signal_connect(webrtc_, "pad-added", G_CALLBACK(&WebRtcAnswerer::OnPadAdded), this);
  gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

// close clears its pointers, so a call to close before destruction leaves nothing for the
// destructor to release twice.
WebRtcAnswerer::~WebRtcAnswerer() { close(); }

// FlexFEC is detached and the tone pad released before the pipeline check, so these run on every
// call. Signal handlers are disconnected before the pipeline stops so that no new callback reaches
// this object during teardown.
void WebRtcAnswerer::close() {
  if (flexfec_) flexfec_->detach();
  if (tonePaySrc_) gst_object_unref(static_cast<GstPad*>(tonePaySrc_));
  tonePaySrc_ = nullptr;
  if (!pipeline_) return;
  g_signal_handlers_disconnect_by_data(webrtc_, this);
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  gst_object_unref(pipeline_);
  pipeline_ = nullptr;
  webrtc_ = nullptr;
  // The last report from webrtcbin's threads (its state notices) ended before the pipeline
  // stopped; taking the lock it held orders its writes before this object goes away.
  std::lock_guard<std::mutex> lock(mutex_);
}

// Runs on a webrtcbin thread. The label is the m-line index, and the id (mid) is filled in later
// by answer or offer from the final SDP text. A null candidate is stored as an empty string.
void WebRtcAnswerer::OnCandidate(GstElement*, unsigned mline, char* candidate, void* self) {
  auto* a = static_cast<WebRtcAnswerer*>(self);
  std::lock_guard<std::mutex> lock(a->mutex_);
  KivoCandidateInfo info;
  info.label = static_cast<int32_t>(mline);
  info.candidate = candidate ? candidate : "";
  a->candidates_.push_back(info);
  a->cond_.notify_all();
}

// The states are stored as plain ints that follow the GStreamer enums. For example, gathering
// state 2 means complete, and ICE state 2 means connected and 3 completed.
void WebRtcAnswerer::OnStateNotify(void* object, void*, void* self) {
  auto* a = static_cast<WebRtcAnswerer*>(self);
  GstWebRTCICEGatheringState gathering = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
  GstWebRTCICEConnectionState connection = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
  GstWebRTCPeerConnectionState peer = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
  g_object_get(object, "ice-gathering-state", &gathering, "ice-connection-state", &connection, "connection-state",
               &peer, nullptr);
  std::lock_guard<std::mutex> lock(a->mutex_);
  a->peerState_ = static_cast<int>(peer);
  a->gatheringState_ = static_cast<int>(gathering);
  a->iceState_ = static_cast<int>(connection);
  a->cond_.notify_all();
}

// The order matters. The video sending pad and the receive-side probes must exist before the
// remote description is set, so that webrtcbin pairs the transceivers and the first packets pass
// the probe. The answer text is created, extended with FlexFEC, applied, and only then are the
// offer's candidates added. The call returns true even when the candidate wait times out, with
// whatever candidates have arrived by then.
bool WebRtcAnswerer::answer(const std::string& offerSdp, const std::vector<KivoCandidateInfo>& offerCandidates,
                            KivoSdpInfo* answer, std::vector<KivoCandidateInfo>* candidates) {
  if (!webrtc_) return false;
  GstWebRTCSessionDescription* offer = ParseDescription(SdpKind::kOffer, offerSdp);
  if (!offer) return false;
  // Video is prepared only after sendVideo has recorded a positive width.
  if (videoWidth_ > 0) prepareVideoSend(offerSdp);
  attachReceiveSide(offerSdp);
  if (!ApplyDescription(webrtc_, "set-remote-description", offer)) return false;

  std::string text;
  if (!CreateDescription(webrtc_, SdpKind::kAnswer, &text)) return false;
  // The FlexFEC payload is added to the SDP whenever the offer carries it, even when this side
  // runs no FlexFEC step.
  text = AddFlexfecToAnswer(offerSdp, text);
  if (flexfec_) {
    // Our tone's SSRC is the stream our FEC-FR group protects: described with its cname when
    // webrtcbin wrote no line for it.
    if (toneSsrc_ != 0 && KivoReadAudioStreamParams(text).ssrcs.empty())
      text = AddAudioSsrcLine(text, toneSsrc_);
    text = flexfec_->mungeLocalDescription(text, false, KivoSdpHasPayloadType(offerSdp, "audio", 118));
  }

  if (!ApplyDescription(webrtc_, "set-local-description", SdpKind::kAnswer, text)) return false;
  // The send stream is registered only after the local description is applied, from the same text
  // that was sent.
  if (flexfec_) flexfec_->addSendStream(text);
  for (const auto& c : offerCandidates) addRemoteCandidate(c);
  if (videoWidth_ > 0) startVideoSend();

  std::unique_lock<std::mutex> lock(mutex_);
  // webrtcbin may report gathering complete before it hands out the last candidate.
  cond_.wait_for(lock, options_.candidateWait, [&] { return gatheringState_ == 2 && !candidates_.empty(); });
  // The SDP returned is the text that was applied locally, not the one webrtcbin first produced.
  answer->sdp = text;
  answer->isOffer = false;
  *candidates = candidates_;
  // Each candidate's id becomes the mid of its m-line in the answer. Example: label 0 maps to the
  // mid of the first m-line.
  for (auto& c : *candidates) c.id = KivoMidForMLine(text, c.label);
  return true;
}

// Does nothing unless FlexFEC or packet dropping is requested. farAudioSsrc_ is written under the
// lock because the drop probe reads it on a streaming thread.
void WebRtcAnswerer::attachReceiveSide(const std::string& offerSdp) {
  if (!options_.flexfec && options_.dropReceivedEvery <= 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    farAudioSsrc_ = KivoReadAudioStreamParams(offerSdp).audioSsrc();
  }
  // The drop (and count) first: it sits before our FlexFEC receiver on the same pad.
  {
    // The probe is installed both through rtpbin's pad-added signal and on the pad if it already
    // exists. installDropProbe keeps only the first of the two.
    if (GstElement* bin = rtpbin()) {
      g_signal_connect(bin, "pad-added", G_CALLBACK(&WebRtcAnswerer::OnRtpbinPad), this);
      if (GstPad* pad = gst_element_get_static_pad(bin, "recv_rtp_sink_0")) {
        installDropProbe(pad);
        gst_object_unref(pad);
      }
      // rtpbin() returned a new reference, which is released here.
      gst_object_unref(bin);
    }
  }
  if (!options_.flexfec) return;
  KivoAudioSettings settings;
  settings.enableAudioFlexfec = true;
  flexfec_ = std::make_shared<KivoAudioFlexfec>(settings);
  // The FEC SSRC is random and kept distinct from both the tone SSRC and the far audio SSRC.
  flexfec_->setLocalFlexfecSsrc(KivoRandomSsrcExcept({toneSsrc_, farAudioSsrc_}));
  // The send side is attached only when startSendingTone ran earlier and left its payloader pad.
  if (tonePaySrc_) flexfec_->attachSend(static_cast<GstPad*>(tonePaySrc_));
  flexfec_->attachReceive(webrtc_);
  flexfec_->addRecvStream(offerSdp);
}

// Only session 0's RTP input is probed; every other pad that rtpbin adds is ignored.
void WebRtcAnswerer::OnRtpbinPad(GstElement*, void* pad, void* self) {
  if (std::strcmp(GST_PAD_NAME(static_cast<GstPad*>(pad)), "recv_rtp_sink_0") == 0)
    static_cast<WebRtcAnswerer*>(self)->installDropProbe(pad);
}

void WebRtcAnswerer::installDropProbe(void* padPtr) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is checked and set under the lock, so a race between pad-added and the direct call
    // still installs a single probe.
    if (dropProbeInstalled_) return;
    dropProbeInstalled_ = true;
  }
  gst_pad_add_probe(
      static_cast<GstPad*>(padPtr), GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
        auto* a = static_cast<WebRtcAnswerer*>(data);
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        // A buffer that cannot be mapped as RTP passes untouched. The header fields are copied out
        // and the buffer unmapped before the lock is taken.
        if (!gst_rtp_buffer_map(GST_PAD_PROBE_INFO_BUFFER(info), GST_MAP_READ, &rtp)) return GST_PAD_PROBE_OK;
        const uint32_t ssrc = gst_rtp_buffer_get_ssrc(&rtp);
        const uint16_t seq = gst_rtp_buffer_get_seq(&rtp);
        const bool marker = gst_rtp_buffer_get_marker(&rtp);
        gst_rtp_buffer_unmap(&rtp);
        std::lock_guard<std::mutex> lock(a->mutex_);
        if (ssrc != a->farAudioSsrc_) return GST_PAD_PROBE_OK;
        auto& d = a->drops_;
        // A sequence number seen again after being dropped is recorded as rebuilt once and wakes
        // waiters. It is not counted as a new packet.
        if (std::find(d.dropped.begin(), d.dropped.end(), seq) != d.dropped.end()) {
          // Back again: rebuilt by the receiver behind us.
          if (std::find(d.rebuilt.begin(), d.rebuilt.end(), seq) == d.rebuilt.end()) d.rebuilt.push_back(seq);
          a->cond_.notify_all();
          return GST_PAD_PROBE_OK;
        }
        ++d.audioPackets;
        if (marker) ++d.markedPackets;
        const int every = a->options_.dropReceivedEvery;
        // Example: with every = 5, the 5th, 10th and 15th first arrivals are dropped and their
        // sequence numbers kept. A value of 0 or less only counts packets.
        if (every <= 0 || d.audioPackets % static_cast<uint64_t>(every) != 0) return GST_PAD_PROBE_OK;
        d.dropped.push_back(seq);
        return GST_PAD_PROBE_DROP;
      },
      this, nullptr);
}

// Returns a copy taken under the lock, so the caller's snapshot does not change while the probe
// keeps running.
WebRtcAnswerer::ReceivedDrops WebRtcAnswerer::receivedDrops() {
  std::lock_guard<std::mutex> lock(mutex_);
  return drops_;
}

// Waits until every existing sink pad of webrtcbin has caps, because a branch only gets its m-line
// once its caps arrive. On timeout it goes on anyway. munge may rewrite the offer before it is
// applied, and the candidate wait and mid filling then match answer.
bool WebRtcAnswerer::offer(const std::function<std::string(const std::string&)>& munge, KivoSdpInfo* offer,
                           std::vector<KivoCandidateInfo>* candidates) {
  if (!webrtc_) return false;
  // A sending branch makes its m-line once its caps reached webrtcbin.
  {
    std::vector<GstPad*> pads;
    GstIterator* it = gst_element_iterate_sink_pads(webrtc_);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
      GstPad* pad = GST_PAD(g_value_get_object(&item));
      // Each pad is referenced so that it outlives the iterator until its handler is removed at
      // the end of the wait.
      pads.push_back(GST_PAD(gst_object_ref(pad)));
      // The handler only wakes the waiter, and the predicate below rechecks the caps of every pad
      // under the lock.
      g_signal_connect(pad, "notify::caps", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                         auto* a = static_cast<WebRtcAnswerer*>(self);
                         std::lock_guard<std::mutex> lock(a->mutex_);
                         a->cond_.notify_all();
                       }),
                       this);
      // Resetting the GValue between items releases the reference the iterator put into it.
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cond_.wait_for(lock, options_.candidateWait, [&] {
        for (GstPad* pad : pads)
          if (!gst_pad_has_current_caps(pad)) return false;
        return true;
      });
    }
    for (GstPad* pad : pads) {
      g_signal_handlers_disconnect_by_data(pad, this);
      gst_object_unref(pad);
    }
  }
  std::string text;
  if (!CreateDescription(webrtc_, SdpKind::kOffer, &text)) return false;
  if (munge) text = munge(text);
  if (!ApplyDescription(webrtc_, "set-local-description", SdpKind::kOffer, text)) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  // webrtcbin may report gathering complete before it hands out the last candidate.
  cond_.wait_for(lock, options_.candidateWait, [&] { return gatheringState_ == 2 && !candidates_.empty(); });
  offer->sdp = text;
  offer->isOffer = true;
  *candidates = candidates_;
  for (auto& c : *candidates) c.id = KivoMidForMLine(text, c.label);
  return true;
}

// Sets the remote answer and then adds its candidates, without waiting for ICE.
bool WebRtcAnswerer::applyAnswer(const KivoSdpInfo& answer, const std::vector<KivoCandidateInfo>& candidates) {
  if (!webrtc_) return false;
  if (!ApplyDescription(webrtc_, "set-remote-description", SdpKind::kAnswer, answer.sdp)) return false;
  for (const auto& c : candidates) addRemoteCandidate(c);
  return true;
}

std::string WebRtcAnswerer::localDescription() { return DescriptionProperty(webrtc_, "local-description"); }
std::string WebRtcAnswerer::remoteDescription() { return DescriptionProperty(webrtc_, "remote-description"); }

// Returns a new reference that the caller must release, or null after close.
GstElement* WebRtcAnswerer::rtpbin() { return webrtc_ ? gst_bin_get_by_name(GST_BIN(webrtc_), "rtpbin") : nullptr; }

// Sends silent Opus with payload type 111. An ssrc of 0 leaves the choice to the payloader. insert
// is appended as further parse-launch elements after the payloader, and the parsed bin ghosts its
// open output as "src".
bool WebRtcAnswerer::startSendingAudio(uint32_t ssrc, const std::string& insert) {
  if (!pipeline_) return false;
  GError* error = nullptr;
  std::string description =
      "audiotestsrc is-live=true wave=silence ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=2 ! "
      "opusenc ! rtpopuspay pt=111";
  if (ssrc != 0) description += " ssrc=" + std::to_string(ssrc);
  if (!insert.empty()) description += " ! " + insert;
  GstElement* branch = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
  if (!branch) {
    if (error) g_error_free(error);
    return false;
  }
  gst_bin_add(GST_BIN(pipeline_), branch);
  GstPad* src = gst_element_get_static_pad(branch, "src");
  GstPad* sink = gst_element_request_pad_simple(webrtc_, "sink_%u");
  // When webrtcbin gives no sink pad, 99 stands for any non-OK link result so that linked becomes
  // false. The branch stays in the pipeline and is started either way.
  const int lr = sink ? gst_pad_link(src, sink) : 99;
  const bool linked = lr == GST_PAD_LINK_OK;
  gst_object_unref(src);
  if (sink) gst_object_unref(sink);
  gst_element_sync_state_with_parent(branch);
  return linked;
}

// The engine's audio is decoded for measuring; every other stream ends in a fakesink.
void WebRtcAnswerer::OnPadAdded(GstElement* webrtc, void* padPtr, void* self) {
  auto* a = static_cast<WebRtcAnswerer*>(self);
  GstPad* pad = static_cast<GstPad*>(padPtr);
  // Sink pads are ignored, and only outgoing src pads are routed.
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  bool audio = false;
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(pad, "transceiver", &transceiver, nullptr);
  if (transceiver) {
    GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
    g_object_get(transceiver, "kind", &kind, nullptr);
    // The transceiver kind is tried first. When it does not say audio, the caps' media field
    // decides below.
    audio = kind == GST_WEBRTC_KIND_AUDIO;
    gst_object_unref(transceiver);
  }
  // Only the Opus stream (payload type 111) is decoded: another SSRC on the audio m-line (FlexFEC)
  // ends in a fakesink like every other stream.
  bool otherPayload = false;
  if (GST_IS_GHOST_PAD(pad)) {
    GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(pad));
    if (target) {
      const std::string name = GST_PAD_NAME(target);
      // rtpbin names these pads recv_rtp_src_<session>_<ssrc>_<pt>, so the last field is the
      // payload type. Example: recv_rtp_src_0_1234_118 ends in 118 and is not decoded.
      otherPayload = name.rfind("recv_rtp_src_", 0) == 0 && name.substr(name.rfind('_') + 1) != "111";
      gst_object_unref(target);
    }
  }
  GstCaps* caps = audio ? nullptr : gst_pad_get_current_caps(pad);
  if (caps) {
    const gchar* media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
    audio = media && std::strcmp(media, "audio") == 0;
    gst_caps_unref(caps);
  }
  if (otherPayload) audio = false;
  {
    std::lock_guard<std::mutex> lock(a->mutex_);
    // Only the first audio pad is decoded, and receivingAudio_ is never reset, so any later audio
    // pad goes to a fakesink.
    if (audio && a->receivingAudio_) audio = false;
    if (audio) a->receivingAudio_ = true;
  }
  GstObject* parent = gst_element_get_parent(webrtc);
  // Non-audio pads whose caps say video go to the video receiver. When its attach declines, they
  // fall through to a fakesink. The parent reference is released on both paths.
  if (!audio) {
    // The engine's video is decoded by the video receiver.
    GstCaps* videoCaps = gst_pad_get_current_caps(pad);
    const GstStructure* structure = videoCaps ? gst_caps_get_structure(videoCaps, 0) : nullptr;
    const char* media = structure ? gst_structure_get_string(structure, "media") : nullptr;
    const bool video = media && std::string(media) == "video";
    if (videoCaps) gst_caps_unref(videoCaps);
    if (video && a->videoIn_->attach(GST_ELEMENT(parent), pad)) {
      gst_object_unref(parent);
      return;
    }
  }
  GstElement* sink = nullptr;
  if (audio) {
    // Decodes to 16-bit mono at 48 kHz, the format that receivedAudio's sample arithmetic assumes.
    // With plc=true the decoder fills lost packets, and the appsink neither syncs to the clock nor
    // waits to preroll.
    sink = gst_parse_bin_from_description(
        "rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample ! "
        "audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=pcm sync=false async=false",
        TRUE, nullptr);
    GstElement* appsink = sink ? gst_bin_get_by_name(GST_BIN(sink), "pcm") : nullptr;
    if (appsink) {
      GstAppSinkCallbacks callbacks{};
      callbacks.new_sample = [](GstAppSink* s, gpointer data) -> GstFlowReturn {
        return static_cast<GstFlowReturn>(OnPcm(s, data));
      };
      gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, a, nullptr);
      gst_object_unref(appsink);
    }
  }
  // A parse failure and every non-audio stream both end in a fakesink, so every src pad is linked.
  if (!sink) {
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

// Appends the sample's 16-bit values to pcm_ and stamps lastPcm_ for waitForAudioToEnd. Example: a
// 20 ms buffer of 1920 bytes adds 960 samples. A missing sample returns end of stream.
int WebRtcAnswerer::OnPcm(void* appsink, void* self) {
  auto* a = static_cast<WebRtcAnswerer*>(self);
  GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(appsink));
  if (!sample) return GST_FLOW_EOS;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo info;
  if (buffer && gst_buffer_map(buffer, &info, GST_MAP_READ)) {
    const auto* samples = reinterpret_cast<const int16_t*>(info.data);
    std::lock_guard<std::mutex> lock(a->mutex_);
    a->pcm_.insert(a->pcm_.end(), samples, samples + info.size / sizeof(int16_t));
    a->lastPcm_ = std::chrono::steady_clock::now();
    a->cond_.notify_all();
    gst_buffer_unmap(buffer, &info);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

bool WebRtcAnswerer::startSendingTone(double hz, int dropEvery) {
  if (!pipeline_) return false;
  // dropEvery_ and toneSsrc_ are set before the probe and the FlexFEC step that read them exist.
  dropEvery_ = dropEvery;
  toneSsrc_ = KivoRandomSsrcExcept({});
  const std::string description = "audiotestsrc is-live=true wave=sine volume=0.5 freq=" + std::to_string(hz) +
                                  " ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=2 ! opusenc ! "
                                  "rtpopuspay name=pay pt=111 ssrc=" + std::to_string(toneSsrc_);
  GstElement* branch = gst_parse_bin_from_description(description.c_str(), TRUE, nullptr);
  if (!branch) return false;
  GstElement* pay = gst_bin_get_by_name(GST_BIN(branch), "pay");
  GstPad* paySrc = pay ? gst_element_get_static_pad(pay, "src") : nullptr;
  // A pad kept from an earlier call is released before it is replaced.
  if (tonePaySrc_) gst_object_unref(static_cast<GstPad*>(tonePaySrc_));
  tonePaySrc_ = paySrc;  // our FlexFEC step attaches here when the answer is made
  if (pay) gst_object_unref(pay);
  gst_bin_add(GST_BIN(pipeline_), branch);
  GstPad* src = gst_element_get_static_pad(branch, "src");
  GstPad* sink = gst_element_request_pad_simple(webrtc_, "sink_%u");
  if (sink) {
    // Audio packets dropped on their way into webrtcbin: after the FlexFEC step, which has
    // protected them (FEC packets pass).
    gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER,
                      [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
                        auto* a = static_cast<WebRtcAnswerer*>(data);
                        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
                        if (!gst_rtp_buffer_map(GST_PAD_PROBE_INFO_BUFFER(info), GST_MAP_READ, &rtp))
                          return GST_PAD_PROBE_OK;
                        // Only payload type 111 is counted and dropped, so FEC packets with
                        // another type always pass. Example: with dropEvery 4, the 4th and 8th
                        // Opus packets are dropped.
                        const bool audio = gst_rtp_buffer_get_payload_type(&rtp) == 111;
                        gst_rtp_buffer_unmap(&rtp);
                        if (!audio) return GST_PAD_PROBE_OK;
                        const uint64_t n = ++a->packetsSent_;
                        if (a->dropEvery_ > 0 && n % static_cast<uint64_t>(a->dropEvery_) == 0) {
                          ++a->packetsDropped_;
                          return GST_PAD_PROBE_DROP;
                        }
                        return GST_PAD_PROBE_OK;
                      },
                      this, nullptr);
  }
  const bool linked = sink && gst_pad_link(src, sink) == GST_PAD_LINK_OK;
  gst_object_unref(src);
  gst_element_sync_state_with_parent(branch);
  // The transceiver takes its kind from the caps: an offer applied before they arrive would not
  // find it (the answer would only receive).
  bool ready = false;
  if (linked) {
    g_signal_connect(sink, "notify::caps", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                       auto* a = static_cast<WebRtcAnswerer*>(self);
                       std::lock_guard<std::mutex> lock(a->mutex_);
                       a->cond_.notify_all();
                     }),
                     this);
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for returns the predicate's final value, so ready is false when the caps never arrived
    // within candidateWait.
    ready = cond_.wait_for(lock, options_.candidateWait, [&] { return gst_pad_has_current_caps(sink); });
    lock.unlock();
    // The caps handler is removed after the wait, before the sink pad reference is released.
    g_signal_handlers_disconnect_by_data(sink, this);
  }
  if (sink) gst_object_unref(sink);
  return linked && ready;
}

// Reads the counter that the sink probe increments on the streaming thread.
uint64_t WebRtcAnswerer::droppedPackets() { return packetsDropped_.load(); }

// Copies the buffer under the lock and analyses the copy outside it, so PCM callbacks are not held
// up. The frequency comes from the middle second, or from the whole buffer when it is shorter.
// Example: 144000 samples (3 s) give the window 48000–95999.
WebRtcAnswerer::ReceivedAudio WebRtcAnswerer::receivedAudio() {
  std::vector<int16_t> pcm;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pcm = pcm_;
  }
  ReceivedAudio out;
  out.samples = pcm.size();
  out.seconds = static_cast<double>(pcm.size()) / 48000.0;
  out.peak = PeakLevel(pcm.data(), pcm.size());
  const size_t window = std::min<size_t>(pcm.size(), 48000);
  const size_t start = (pcm.size() - window) / 2;
  out.frequencyHz = DominantFrequency(pcm.data() + start, window, 48000);
  out.pcm = std::move(pcm);
  return out;
}

// Seconds are the sample count over 48000, matching the mono 48 kHz decode.
bool WebRtcAnswerer::waitForReceivedSeconds(double seconds, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cond_.wait_for(lock, timeout, [&] { return static_cast<double>(pcm_.size()) / 48000.0 >= seconds; });
}

// Succeeds once some PCM has arrived and none for at least quiet. Nothing notifies when audio
// stops, so the loop wakes every quarter of quiet to check. Example: quiet 400 ms rechecks every
// 100 ms.
bool WebRtcAnswerer::waitForAudioToEnd(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> lock(mutex_);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!pcm_.empty() && std::chrono::steady_clock::now() - lastPcm_ >= quiet) return true;
    cond_.wait_for(lock, quiet / 4);
  }
  return false;
}

// Only records the size and rate; the next answer call uses them.
void WebRtcAnswerer::sendVideo(int width, int height, int fps) {
  videoWidth_ = width;
  videoHeight_ = height;
  videoFps_ = fps;
}
void WebRtcAnswerer::prepareVideoSend(const std::string& offerSdp) {
  GstSDPMessage* message = nullptr;
  if (gst_sdp_message_new_from_text(offerSdp.c_str(), &message) != GST_SDP_OK) return;
  for (guint i = 0; i < gst_sdp_message_medias_len(message); ++i) {
    const GstSDPMedia* media = gst_sdp_message_get_media(message, i);
    if (std::string(gst_sdp_media_get_media(media)) != "video" || gst_sdp_media_formats_len(media) == 0) continue;
    const int pt = std::atoi(gst_sdp_media_get_format(media, 0));
    GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
                                        G_TYPE_STRING, "H264", "clock-rate", G_TYPE_INT, 90000, "payload", G_TYPE_INT,
                                        pt, nullptr);
    // A sending pad of its own before the offer is applied: webrtcbin pairs its transceiver
    // (preferences: the offer's H.264 entry) with the offer's video m-line.
    videoOut_ = std::make_unique<AnswererVideoSender>(videoWidth_, videoHeight_, videoFps_);
    GstPad* pad = videoOut_->attach(pipeline_, webrtc_);
    if (pad) {
      GstWebRTCRTPTransceiver* transceiver = nullptr;
      g_object_get(pad, "transceiver", &transceiver, nullptr);
      if (transceiver) {
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, "codec-preferences",
                     caps, nullptr);
        gst_object_unref(transceiver);
        // videoMLine_ is set only when the pad has a transceiver, and that is the only case in
        // which startVideoSend restarts the sender.
        videoMLine_ = static_cast<int>(i);
      }
      // As with audio, the stream's caps must have reached webrtcbin before the offer is applied.
      videoOut_->start();
      const auto deadline = std::chrono::steady_clock::now() + options_.candidateWait;
      // The pad has no caps notice connected here, so this polls every 20 ms until caps appear or
      // candidateWait runs out.
      while (!gst_pad_has_current_caps(pad) && std::chrono::steady_clock::now() < deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait_for(lock, std::chrono::milliseconds(20));
      }
      gst_object_unref(pad);
    }
    gst_caps_unref(caps);
    break;
  }
  gst_sdp_message_free(message);
}
void WebRtcAnswerer::startVideoSend() {
  if (videoMLine_ >= 0 && videoOut_) videoOut_->start();
}
// The label is passed as the m-line index that webrtcbin expects. The candidate's id is not used.
void WebRtcAnswerer::addRemoteCandidate(const KivoCandidateInfo& candidate) {
  if (!webrtc_) return;
  g_signal_emit_by_name(webrtc_, "add-ice-candidate", static_cast<guint>(candidate.label),
                        candidate.candidate.c_str());
}

// Succeeds once a state notice reports the peer connection as connected, or fails at timeout.
bool WebRtcAnswerer::waitForPeerConnected(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cond_.wait_for(lock, timeout,
                        [&] { return peerState_ == static_cast<int>(GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED); });
}

int WebRtcAnswerer::iceConnectionState() {
  std::lock_guard<std::mutex> lock(mutex_);
  return iceState_;
}

// Example: waiting for 2 also succeeds when the state is 3.
bool WebRtcAnswerer::waitForIceState(int state, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Completed counts as connected.
  return cond_.wait_for(lock, timeout, [&] { return iceState_ == state || (state == 2 && iceState_ == 3); });
}

}  // namespace kivo::testsupport

namespace kivo::testsupport {

namespace {

// Goertzel filter: returns the signal's power at one frequency from a two-term recurrence.
// Example: 1000 Hz at 48000 Hz gives a coefficient of 2·cos(2π/48) ≈ 1.983.
double GoertzelPower(const int16_t* samples, size_t count, int rate, double hz) {
  const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / rate);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < count; ++i) {
    const double s0 = samples[i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

}  // namespace

double DominantFrequency(const int16_t* samples, size_t count, int rate) {
  // At least rate/50 samples are needed, which is 20 ms or 960 samples at 48 kHz. Shorter input
  // returns 0.
  if (count < static_cast<size_t>(rate / 50)) return 0;
  double best = 0, bestPower = -1;
  // A coarse pass over 799 bins in 10 Hz steps from 20 to 8000 Hz. The strict comparison keeps the
  // lowest frequency on ties.
  for (double hz = 20; hz <= 8000; hz += 10) {
    const double p = GoertzelPower(samples, count, rate, hz);
    if (p > bestPower) bestPower = p, best = hz;
  }
  const double centre = best;
  // A fine pass in 0.5 Hz steps within ±10 Hz of the coarse peak. Example: a coarse 440 refines
  // over 430–450.
  for (double hz = centre - 10; hz <= centre + 10; hz += 0.5) {
    const double p = GoertzelPower(samples, count, rate, hz);
    if (p > bestPower) bestPower = p, best = hz;
  }
  return best;
}

int32_t PeakLevel(const int16_t* samples, size_t count) {
  int32_t peak = 0;
  for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int32_t>(samples[i])));
  // The clamp maps −32768, whose magnitude is 32768, to 32767.
  return std::min(peak, 32767);
}

// Asks webrtcbin for all statistics and blocks until the reply. It returns the sorted,
// de-duplicated candidate types of the local side of every candidate pair. Ids with no candidate
// statistic become "unknown", and no reply gives an empty list.
std::vector<std::string> SelectedLocalCandidateTypes(GstElement* webrtc) {
  GstPromise* promise = gst_promise_new();
  g_signal_emit_by_name(webrtc, "get-stats", nullptr, promise);
  std::vector<std::string> types;
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
    gst_promise_unref(promise);
    return types;
  }
  const GstStructure* stats = gst_promise_get_reply(promise);
  std::vector<std::string> localIds;
  std::map<std::string, std::string> typeById;
  const int n = gst_structure_n_fields(stats);
  for (int i = 0; i < n; ++i) {
    const char* name = gst_structure_nth_field_name(stats, i);
    const GValue* value = gst_structure_get_value(stats, name);
    if (!GST_VALUE_HOLDS_STRUCTURE(value)) continue;
    const GstStructure* s = gst_value_get_structure(value);
    GstWebRTCStatsType type;
    if (!gst_structure_get(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)) continue;
    if (type == GST_WEBRTC_STATS_CANDIDATE_PAIR) {
      const char* local = gst_structure_get_string(s, "local-candidate-id");
      if (local) localIds.push_back(local);
    } else if (type == GST_WEBRTC_STATS_LOCAL_CANDIDATE || type == GST_WEBRTC_STATS_REMOTE_CANDIDATE) {
      // webrtcbin 1.22 swaps the local and remote labels of candidate statistics: go by the id.
      const char* id = gst_structure_get_string(s, "id");
      const char* candidateType = gst_structure_get_string(s, "candidate-type");
      if (id && candidateType) typeById[id] = candidateType;
    }
  }
  gst_promise_unref(promise);
  for (const auto& id : localIds) types.push_back(typeById.count(id) ? typeById[id] : "unknown");
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());
  return types;
}

// The type is always "answer" whatever answer.isOffer says. candidateList is present even when
// there are no candidates.
Json::Value SdpCandidateCommand(const std::string& channelId, const KivoSdpInfo& answer,
                                const std::vector<KivoCandidateInfo>& candidates) {
  Json::Value command;
  command["api"] = "sdpCandidate";
  command["data"]["channelId"] = channelId;
  command["data"]["sdpInfo"]["sdp"] = answer.sdp;
  command["data"]["sdpInfo"]["type"] = "answer";
  command["data"]["candidateList"] = Json::Value(Json::arrayValue);
  for (const auto& c : candidates) {
    Json::Value candidate;
    candidate["id"] = c.id;
    candidate["label"] = c.label;
    candidate["candidate"] = c.candidate;
    command["data"]["candidateList"].append(candidate);
  }
  return command;
}

QuietRun LongestQuietRun(const std::vector<int16_t>& samples, int rate, int32_t threshold) {
  // Windows are 10 ms long (480 samples at 48 kHz), and a partial window at the end is ignored. A
  // window is quiet when its peak is below threshold.
  const size_t window = static_cast<size_t>(rate / 100);
  const size_t windows = samples.size() / window;
  size_t bestStart = 0, bestLength = 0, runStart = 0, runLength = 0;
  for (size_t w = 0; w < windows; ++w) {
    if (PeakLevel(samples.data() + w * window, window) < threshold) {
      if (runLength == 0) runStart = w;
      // The strict comparison keeps the earliest of equally long runs.
      if (++runLength > bestLength) {
        bestLength = runLength;
        bestStart = runStart;
      }
    } else {
      runLength = 0;
    }
  }
  QuietRun run;
  if (bestLength == 0) return run;
  const double total = static_cast<double>(samples.size()) * 1000.0 / rate;
  run.found = true;
  // Both positions are measured back from the end of the buffer. Example: at 48 kHz with 1 s of
  // audio and quiet windows 20–49, the start is 1000 − 200 = 800 ms and the end 1000 − 500 = 500
  // ms.
  run.startFromEndMs = total - static_cast<double>(bestStart * window) * 1000.0 / rate;
  run.endFromEndMs = total - static_cast<double>((bestStart + bestLength) * window) * 1000.0 / rate;
  return run;
}

}  // namespace kivo::testsupport
