// The media engine's local media, views, preview, mute and capture switches, the frame and audio
// hooks, and the video streams it adds to each peer connection.
#include "kivo_media_engine_impl.h"

#include "kivo_audio_path.h"
#include "kivo_local_media.h"
#include "kivo_log.h"
#include "kivo_rtc_log.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>

namespace kivo {

namespace {

// Collects, in order, each attribute of the media section that has both a key and a value, and
// hands them with the payload type to KivoOfferedVideoFormat to describe the format offered under
// that payload type. Attributes missing either part are dropped here.
KivoSdpVideoFormat OfferedFormat(const GstSDPMedia* media, int pt) {
  std::vector<std::pair<std::string, std::string>> attributes;
  for (guint i = 0; i < gst_sdp_media_attributes_len(media); ++i) {
    const GstSDPAttribute* a = gst_sdp_media_get_attribute(media, i);
    if (a->key && a->value) attributes.emplace_back(a->key, a->value);
  }
  return KivoOfferedVideoFormat(attributes, pt);
}

}  // namespace

// Creates the KivoLocalMedia holder on first use under std::call_once, so concurrent first callers
// construct it only once. Later calls return the same object, and the methods below lock its
// recursive mutex before touching its state.
KivoLocalMedia& KivoMediaEngineImpl::media() {
  std::call_once(mediaOnce_, [this] { media_ = std::make_unique<KivoLocalMedia>(); });
  return *media_;
}

// Builds the local audio track and, for video calls, the capturer and local video track, then
// registers the stream under kStreamLabel. Returns 0 when the stream is registered or already was.
// Returns -1 when the engine is not initialized, or when a video call ends without a local video
// track. The mutex is recursive, so the mute calls at the end can lock it again.
int32_t KivoMediaEngineImpl::BuildLocalStream() {
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  KLOGI("[KivoMediaEngine] BuildLocalStream");
  // A registered stream makes repeated calls return 0 without rebuilding anything.
  // attachLocalMedia and startPreview both reach this point.
  if (m.activeStreams.count(KivoLocalMedia::kStreamLabel)) {
    KLOGW("[KivoMediaEngine] already done");
    return 0;
  }
  if (!initialized_) return -1;
  // An existing capturer is kept; only stopPreview and releaseLocalMedia drop it. The capturer
  // reports frames back through onCapturedFrame via the observer set below.
  if (isVideoCall_ && !m.capture) {
    KLOGI("[KivoMediaEngine] BuildLocalStream new KivoCapture");
    m.capture = std::make_shared<KivoCapture>(width_, height_, fps_, captureType_, cameraDeviceId_);
    m.capture->setFrameObserver(this);
  }
  // Frames are forwarded to the capturer for sending only while this flag is true; see
  // onCapturedFrame and sendVideoFrame.
  m.streamBuilt = true;
  // The lambda captures the raw audio path pointer, not the engine. Enabling the track unmutes the
  // processor and disabling it mutes it.
  KivoAudioPath* path = audio_.get();
  m.localAudioTrack = std::make_shared<KivoAudioTrack>(KivoLocalMedia::kAudioLabel, [path](bool enabled) {
    if (path) path->processor().setMuted(!enabled);
  });
  // The audio path sends whether or not the stream gets built: a stored mute holds at once.
  m.localAudioTrack->set_enabled(!m.muteLocalAudio);
  KLOGI("[KivoMediaEngine] create audio track");
  if (isVideoCall_) {
    // Without a working capturer no video track is made, so for a video call the check further
    // down returns -1.
    if (m.capture && m.capture->hasCapturer()) {
      // The replaced track is kept in retiredTracks rather than released, so the old track object
      // outlives its replacement.
      if (m.localVideoTrack) m.retiredTracks.push_back(m.localVideoTrack);
      m.localVideoTrack = std::make_shared<KivoVideoTrack>(KivoLocalMedia::kVideoLabel);
      KivoMandatoryConstraints constraints;
      // For any captureType_ other than 1, the constraints ask for a square minimum taken from the
      // smaller side, plus a frame-rate cap. For example, 1280x720 at 30 fps gives minWidth =
      // minHeight = "720" and maxFrameRate = "30". For type 1, start receives null.
      if (captureType_ != 1) {
        const std::string side = std::to_string(std::min(width_, height_));
        constraints = {{"minWidth", side}, {"minHeight", side}, {"maxFrameRate", std::to_string(fps_)}};
      }
      m.capture->start(m.localVideoTrack.get(), captureType_ == 1 ? nullptr : &constraints);
      m.capture->setVideoFormat(width_, height_, fps_);
    }
    KLOGI("[KivoMediaEngine] BuildLocalStream m_localVideoRender:[%p]", static_cast<void*>(m.localVideoRender));
    // A view that was set before the track existed is attached here; setLocalView handles the
    // opposite order.
    if (m.localVideoRender && m.localVideoTrack) {
      KLOGI("[KivoMediaEngine] BuildLocalStream add local video render");
      m.localVideoTrack->AddOrUpdateSink(m.localVideoRender);
    }
  }
  // An audio-only call needs just the audio track. A video call also needs the video track built
  // above.
  if (m.localAudioTrack && (!isVideoCall_ || m.localVideoTrack)) {
    m.localStream = true;
    KLOGI("[KivoMediaEngine] add audio track");
    if (isVideoCall_) KLOGI("[KivoMediaEngine] add video track");
    m.activeStreams.emplace(KivoLocalMedia::kStreamLabel, KivoLocalMedia::kStreamLabel);
    // Reapplies the stored mute flags, so mutes requested before the stream existed take effect on
    // the new tracks.
    muteLocalAudioStream(m.muteLocalAudio);
    muteLocalVideoStream(m.muteLocalVideo);
    KLOGI("[KivoMediaEngine] done");
    return 0;
  }
  return -1;
}

// Makes sure the local stream exists and turns frame forwarding back on. For a video call with a
// local track, it also creates a send stream from the current bitrate settings. That stream is not
// yet linked into the pipeline; attachVideoSend does that.
void KivoMediaEngineImpl::attachLocalMedia(GstElement* pipeline, GstElement* webrtc) {
  BuildLocalStream();
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  // When BuildLocalStream failed, nothing is registered, and no send stream is made.
  if (!m.activeStreams.count(KivoLocalMedia::kStreamLabel)) return;
  // The stream of an earlier call stays registered; its frames must reach this call too.
  m.streamBuilt = true;
  if (!isVideoCall_ || !m.localVideoTrack) return;
  KivoVideoSendSettings settings;
  {
    std::lock_guard<std::mutex> s(settingsMutex_);
    // Config values are in bits per second and become kbps by integer division; for example,
    // 1500000 gives 1500.
    settings.startBitrateKbps = config_.startBitrate / 1000;
    settings.maxBitrateKbps = config_.maxBitrate / 1000;
    settings.minBitrateKbps = config_.minBitrate / 1000;
    // A zero or negative fps falls back to 30.
    settings.maxFramerate = static_cast<float>(fps_ > 0 ? fps_ : 30);
    settings.cpuOveruseDetection = config_.encpu;
  }
  // An unset start becomes 1000 kbps. An unset max becomes the larger of the start and 2000: a
  // start of 2500 gives a max of 2500, and a start of 800 gives 2000. The min is kept as
  // configured.
  if (settings.startBitrateKbps <= 0) settings.startBitrateKbps = 1000;
  if (settings.maxBitrateKbps <= 0) settings.maxBitrateKbps = std::max(settings.startBitrateKbps, 2000);
  // Replaces any send stream from a previous call; the old one is destroyed once no other
  // shared_ptr holds it.
  m.sendStream = std::make_shared<KivoVideoSendStream>(settings, videoSsrc_);
}

// Links the send stream prepared by attachLocalMedia into the pipeline with the given caps, then
// subscribes it to the local video track. Returns false when the stream or the track is missing,
// or when linking fails. A stream that failed to link is dropped, so only a new attachLocalMedia
// can provide another.
bool KivoMediaEngineImpl::attachVideoSend(GstElement* pipeline, GstElement* webrtc, GstCaps* caps) {
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  if (!m.sendStream || !m.localVideoTrack) return false;
  if (!m.sendStream->attach(pipeline, webrtc, caps)) {
    m.sendStream.reset();
    return false;
  }
  // The sink is added only after a successful attach, so frames reach the send stream only once it
  // is linked.
  m.localVideoTrack->AddOrUpdateSink(m.sendStream.get());
  // The encoder's new source: this build never scales the picture to adapt (host frames keep the
  // size the host pushed), i.e. it keeps the resolution.
  RTC_LOGI("scaling_enabled : %d", 0);
  return true;
}

// Finds the first H264 payload type in the offer's video sections that matches a format supported
// by the local encoder catalog. It then sets that format as the codec preference on each video
// transceiver. Returns after the first match, and changes nothing when there is no webrtc element,
// no offer or no match. The peer-connection mutex is held throughout.
void KivoMediaEngineImpl::matchVideoCodecToOffer(const void* gstSdpMessage) {
  const GstSDPMessage* offer = static_cast<const GstSDPMessage*>(gstSdpMessage);
  std::lock_guard<std::recursive_mutex> pc(pcMutex_);
  if (!webrtc_ || !offer) return;
  const LocalEncoderCatalog catalog;
  for (guint i = 0; i < gst_sdp_message_medias_len(offer); ++i) {
    const GstSDPMedia* media = gst_sdp_message_get_media(offer, i);
    if (g_strcmp0(gst_sdp_media_get_media(media), "video") != 0) continue;
    for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
      // The format string holds the payload type number; atoi yields 0 for text that is not
      // numeric.
      const int pt = std::atoi(gst_sdp_media_get_format(media, f));
      const KivoSdpVideoFormat wanted = OfferedFormat(media, pt);
      // The name comparison ignores case, so "h264" also matches.
      if (g_ascii_strcasecmp(wanted.name.c_str(), "H264") != 0 ||
          !FindMatchingCodec(catalog.GetSupportedFormats(), wanted)) {
        continue;
      }
      // The offer's own entry (payload type and format parameters as written) on our SSRC.
      GstCaps* preferences = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video",
                                                 "encoding-name", G_TYPE_STRING, "H264", "clock-rate", G_TYPE_INT,
                                                 90000, "payload", G_TYPE_INT, pt, nullptr);
      GstStructure* p = gst_caps_get_structure(preferences, 0);
      // webrtcbin writes level-asymmetry-allowed of an H.264 answer itself.
      for (const auto& parameter : wanted.parameters)
        if (parameter.first != "level-asymmetry-allowed")
          gst_structure_set(p, parameter.first.c_str(), G_TYPE_STRING, parameter.second.c_str(), nullptr);
      // Also requests NACK PLI feedback and sets the SSRC to videoSsrc_, the same value passed to
      // the send stream.
      gst_structure_set(p, "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE, "ssrc", G_TYPE_UINT, videoSsrc_, nullptr);
      // get-transceivers fills a GArray that the caller owns and must unref.
      GArray* transceivers = nullptr;
      g_signal_emit_by_name(webrtc_, "get-transceivers", &transceivers);
      for (guint t = 0; transceivers && t < transceivers->len; ++t) {
        GstWebRTCRTPTransceiver* transceiver = g_array_index(transceivers, GstWebRTCRTPTransceiver*, t);
        GstCaps* current = nullptr;
        g_object_get(transceiver, "codec-preferences", &current, nullptr);
        // A transceiver's kind is read from the media field of its current codec preferences.
        // Transceivers with no preferences, or empty ones, are left untouched.
        const gchar* kind = current && gst_caps_get_size(current) > 0
                                ? gst_structure_get_string(gst_caps_get_structure(current, 0), "media")
                                : nullptr;
        if (kind && g_str_equal(kind, "video")) g_object_set(transceiver, "codec-preferences", preferences, nullptr);
        // g_object_get returned a new reference to the caps, which is released here. The
        // preferences are unreffed once, after the loop.
        if (current) gst_caps_unref(current);
      }
      if (transceivers) g_array_unref(transceivers);
      gst_caps_unref(preferences);
      return;
    }
  }
}

// Halts media flow but keeps the objects. The send stream is unsubscribed from the local track and
// stopped, and the receive stream is stopped. releaseVideoPath frees them afterwards.
void KivoMediaEngineImpl::stopVideoPath() {
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  // Frames stop reaching the capturer until a stream is added to a new peer connection.
  m.streamBuilt = false;
  if (m.sendStream) {
    if (m.localVideoTrack) m.localVideoTrack->RemoveSink(m.sendStream.get());
    m.sendStream->stop();
  }
  if (m.receiveStream) m.receiveStream->stop();
}

// Frees the send stream, the receive stream and any receive streams replaced earlier. The remote
// view is detached and the remote track retired; linkRemotePad creates a new track for the next
// call.
void KivoMediaEngineImpl::releaseVideoPath() {
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  m.sendStream.reset();
  m.receiveStream.reset();
  m.replacedReceiveStreams.clear();
  if (m.remoteVideoTrack) {
    if (m.remoteVideoRender) m.remoteVideoTrack->RemoveSink(m.remoteVideoRender);
    m.retiredTracks.push_back(m.remoteVideoTrack);
    m.remoteVideoTrack.reset();
  }
}

// Tears down all local media and clears the stream registration, so the next BuildLocalStream
// builds everything afresh. Mute flags and renderer pointers are kept.
void KivoMediaEngineImpl::releaseLocalMedia() {
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  if (m.videoRender) {
    m.videoRender->unRegisterRemoteHandler();
    m.videoRender->unRegisterLocalHandler();
  }
  if (m.capture) {
    // The observer is cleared before stopping, so no frame callback reaches the engine during
    // teardown.
    m.capture->setFrameObserver(nullptr);
    m.capture->stop();
    m.capture.reset();
  }
  if (m.localVideoTrack) m.retiredTracks.push_back(m.localVideoTrack);
  m.localVideoTrack.reset();
  m.localAudioTrack.reset();
  m.remoteAudioTrack.reset();
  if (m.remoteVideoTrack) m.retiredTracks.push_back(m.remoteVideoTrack);
  m.remoteVideoTrack.reset();
  m.localStream = false;
  m.activeStreams.clear();
  m.externalAudioInput = nullptr;
}

// Creates the track that stands for remote audio; enabling or disabling it turns playout on the
// audio path on or off. Each call replaces the previous track, and the stored remote mute is
// applied at once.
void KivoMediaEngineImpl::addRemoteAudioTrack() {
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  KivoAudioPath* path = audio_.get();
  m.remoteAudioTrack = std::make_shared<KivoAudioTrack>("remote_audio", [path](bool enabled) {
    if (path) path->setPlayoutEnabled(enabled);
  });
  muteRemoteAudioStream(m.muteRemoteAudio);
}

// Handles a new pad, taking it only if its caps say media "video" and the call is a video call.
// The remote track is created on first use and the remote view attached. A new receive stream is
// linked to the pad and becomes the current one. Returns false for other pads, for audio calls, or
// when linking fails.
bool KivoMediaEngineImpl::linkRemotePad(GstElement* pipeline, GstPad* pad) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  // A new pad may not have fixed caps yet; the query returns its possible caps instead.
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  bool video = false;
  if (caps && gst_caps_get_size(caps) > 0) {
    const gchar* media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
    video = media && g_str_equal(media, "video");
  }
  if (caps) gst_caps_unref(caps);
  if (!video) return false;
  KLOGI("[KivoMediaEngine] OnAddStream");
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  if (!isVideoCall_) return false;
  if (!m.remoteVideoTrack) m.remoteVideoTrack = std::make_shared<KivoVideoTrack>("remote_video");
  if (m.remoteVideoRender) m.remoteVideoTrack->AddOrUpdateSink(m.remoteVideoRender);
  muteRemoteVideoStream(m.muteRemoteVideo);
  auto stream = std::make_shared<KivoVideoReceiveStream>(m.remoteVideoTrack.get());
  if (!stream->attach(pipeline, pad)) return false;
  // The previous stream is stopped but kept in replacedReceiveStreams until releaseVideoPath
  // clears them.
  if (m.receiveStream) {
    m.receiveStream->stop();
    m.replacedReceiveStreams.push_back(m.receiveStream);
  }
  m.receiveStream = stream;
  return true;
}

// Creates a renderer for the view and adds it to the local video track, or removes it when the
// view is null. Nothing happens while user rendering is on (see setAVCaptureCallbackSwitch). A
// second non-null view is ignored while a renderer exists. A null view clears the renderer only if
// a local track exists.
void KivoMediaEngineImpl::setLocalView(KivoVideoView* view) {
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  KLOGI("[KivoMediaEngine] setLocalView:[%p]", static_cast<void*>(view));
  if (m.localRenderByUser) return;
  if (!m.videoRender) m.videoRender = std::make_unique<KivoRenderAdapters>();
  if (view) {
    KLOGI("[KivoMediaEngine] setLocalView get Render from view localVideoRender:[%p]",
          static_cast<void*>(m.localVideoRender));
    if (m.localVideoRender) return;
    // Records that a view supplies the local renderer, so setAVCaptureCallbackSwitch will not
    // create a viewless one.
    m.isSetLocalView = true;
    m.localVideoRender = m.videoRender->createLocalRenderer(handler(), view);
    KLOGI("[KivoMediaEngine] setLocalView m_localVideoRender:[%p]", static_cast<void*>(m.localVideoRender));
    if (m.localVideoTrack) {
      KLOGI("[KivoMediaEngine] setLocalView add local video render");
      m.localVideoTrack->AddOrUpdateSink(m.localVideoRender);
    }
  } else {
    KLOGI("[KivoMediaEngine] setLocalView local_video_view:[%p] is null", static_cast<void*>(view));
    if (m.localVideoTrack && m.localVideoRender) {
      m.localVideoTrack->RemoveSink(m.localVideoRender);
      m.localVideoRender = nullptr;
    }
  }
}

// Follows the same rules as setLocalView, using the remote track, remoteRenderByUser and
// isSetRemoteView.
void KivoMediaEngineImpl::setRemoteView(KivoVideoView* view) {
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  KLOGI("[KivoMediaEngine] setRemoteView %p", static_cast<void*>(view));
  if (m.remoteRenderByUser) return;
  if (!m.videoRender) m.videoRender = std::make_unique<KivoRenderAdapters>();
  if (view) {
    if (m.remoteVideoRender) return;
    m.isSetRemoteView = true;
    m.remoteVideoRender = m.videoRender->createRemoteRenderer(handler(), view);
    if (m.remoteVideoTrack) {
      m.remoteVideoTrack->AddOrUpdateSink(m.remoteVideoRender);
      KLOGI("[KivoMediaEngine] add remote video render");
    }
  } else if (m.remoteVideoTrack && m.remoteVideoRender) {
    m.remoteVideoTrack->RemoveSink(m.remoteVideoRender);
    m.remoteVideoRender = nullptr;
  }
}

// Resets both renderers before building the local stream, and returns BuildLocalStream's result,
// which is 0 if the stream already exists.
int32_t KivoMediaEngineImpl::startPreview() {
  KLOGI("[KivoMediaEngine] startPreview");
  {
    KivoLocalMedia& m = media();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    if (m.videoRender) {
      m.videoRender->resetLocalRenderer();
      m.videoRender->resetRemoteRenderer();
    }
  }
  return BuildLocalStream();
}

// Unsubscribes the local view and send stream, retires the local video track, stops the capturer
// and clears the registration. The next startPreview or attachLocalMedia therefore rebuilds
// everything. The audio track is kept.
void KivoMediaEngineImpl::stopPreview() {
  KLOGI("[KivoMediaEngine] stopPreview");
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  // The track is retired only when a local renderer exists; otherwise it stays in place while the
  // capturer is still stopped.
  if (m.localVideoTrack && m.localVideoRender) {
    m.localVideoTrack->RemoveSink(m.localVideoRender);
    if (m.sendStream) m.localVideoTrack->RemoveSink(m.sendStream.get());
    m.retiredTracks.push_back(m.localVideoTrack);
    m.localVideoTrack.reset();
  }
  if (m.capture) {
    m.capture->setFrameObserver(nullptr);
    m.capture->stop();
    m.capture.reset();
  }
  if (m.localStream) {
    m.localStream = false;
    KLOGI("[KivoMediaEngine] destroy local stream");
  }
  m.activeStreams.clear();
}

// Resets only the local renderer's state; the renderer stays on its track.
void KivoMediaEngineImpl::resetLocalViewParam() {
  KLOGI("[KivoMediaEngine] resetLocalViewParam");
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  if (m.videoRender) m.videoRender->resetLocalRenderer();
}

void KivoMediaEngineImpl::resetRemoteViewParam() {
  KLOGI("[KivoMediaEngine] resetRemoteViewParam");
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  if (m.videoRender) m.videoRender->resetRemoteRenderer();
}

// The flag is stored even when no track exists yet, so BuildLocalStream can apply it later.
// Returns set_enabled's result, or false when there is no track.
bool KivoMediaEngineImpl::muteLocalAudioStream(bool mute) {
  KLOGI("[KivoMediaEngine] muteLocalAudioStream %d", mute ? 1 : 0);
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  m.muteLocalAudio = mute;
  return m.localAudioTrack ? m.localAudioTrack->set_enabled(!mute) : false;
}

// Disabling the remote audio track turns off playout through the callback set in
// addRemoteAudioTrack.
bool KivoMediaEngineImpl::muteRemoteAudioStream(bool mute) {
  KLOGI("[KivoMediaEngine] muteRemoteAudioStream %d", mute ? 1 : 0);
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  m.muteRemoteAudio = mute;
  return m.remoteAudioTrack ? m.remoteAudioTrack->set_enabled(!mute) : false;
}

// BuildLocalStream applies this flag again, so a mute set before preview holds on the new track.
bool KivoMediaEngineImpl::muteLocalVideoStream(bool mute) {
  KLOGI("[KivoMediaEngine] muteLocalVideoStream %d", mute ? 1 : 0);
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  m.muteLocalVideo = mute;
  return m.localVideoTrack ? m.localVideoTrack->set_enabled(!mute) : false;
}

// linkRemotePad applies this flag again each time a remote video pad is linked.
bool KivoMediaEngineImpl::muteRemoteVideoStream(bool mute) {
  KLOGI("[KivoMediaEngine] muteRemoteVideoStream %d", mute ? 1 : 0);
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  m.muteRemoteVideo = mute;
  return m.remoteVideoTrack ? m.remoteVideoTrack->set_enabled(!mute) : false;
}

// The capturer is copied under the lock and switched outside it, so the switch runs without
// holding the media mutex. Returns false when there is no capturer.
bool KivoMediaEngineImpl::switchCamera() {
  KLOGI("[KivoMediaEngine] switchCamera");
  std::shared_ptr<KivoCapture> capture;
  {
    KivoLocalMedia& m = media();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    capture = m.capture;
  }
  return capture ? capture->switchCamera() : false;
}

// Exchanges the two renderers between the local and remote tracks, so each view shows the other
// side. Requires both tracks and both renderers, otherwise returns false. Sinks are removed first,
// so each track ends up with only its new renderer.
bool KivoMediaEngineImpl::swapScreen() {
  KLOGI("[KivoMediaEngine] swapScreen");
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  if (!m.remoteVideoTrack || !m.localVideoTrack || !m.remoteVideoRender || !m.localVideoRender) return false;
  m.remoteVideoTrack->RemoveSink(m.remoteVideoRender);
  m.localVideoTrack->RemoveSink(m.localVideoRender);
  std::swap(m.localVideoRender, m.remoteVideoRender);
  m.remoteVideoTrack->AddOrUpdateSink(m.remoteVideoRender);
  m.localVideoTrack->AddOrUpdateSink(m.localVideoRender);
  return true;
}

void KivoMediaEngineImpl::setCaptureVideoOrientation(int32_t orientation) {
  KLOGI("[KivoMediaEngine] setCaptureVideoOrientation %d", orientation);
}

// With source 1 and mediaType 0, it updates the remote render fields. Source 0 with mediaType 1
// sets the local audio callback flag. Source 0 with mediaType 0 sets the local video callback and
// user rendering. Any other pair changes nothing, yet still returns 0.
int32_t KivoMediaEngineImpl::setAVCaptureCallbackSwitch(int32_t source, int32_t mediaType, bool enabled,
                                                        bool renderByUser) {
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  KLOGI("[KivoMediaEngine] setAVCaptureCallbackSwitch source:[%d], mediaType:[%d], enabled:[%d], renderByUser:[%d], "
        "m_isSetLocalView:[%d]",
        source, mediaType, enabled ? 1 : 0, renderByUser ? 1 : 0, m.isSetLocalView ? 1 : 0);
  if (!m.videoRender) m.videoRender = std::make_unique<KivoRenderAdapters>();
  if (source == 1 && mediaType == 0) {
    m.remoteRenderByUser = renderByUser;
    if (enabled) {
      // With user rendering and no view set, a renderer without a view is created so frames can
      // reach the data callback. A renderer made for a view is reused instead.
      if (renderByUser && !m.isSetRemoteView) {
        KLOGI("[KivoMediaEngine] setAVCaptureCallbackSwitch setRemoteView");
        m.remoteVideoRender = m.videoRender->createRemoteRenderer(handler(), nullptr);
      }
      if (m.remoteVideoRender) {
        KLOGI("[KivoMediaEngine] setAVCaptureCallbackSwitch setRemoteVideoDataCallbac");
        m.videoRender->setRemoteVideoDataCallback(m.remoteRenderByUser);
      }
    }
  } else if (source == 0 && mediaType == 1) {
    m.localAudioCallback = enabled;
  } else if (source == 0 && mediaType == 0) {
    m.localVideoCallback = enabled;
    m.localRenderByUser = renderByUser;
    // The viewless local renderer is not added to the local track here.
    if (renderByUser && !m.isSetLocalView) {
      KLOGI("[KivoMediaEngine] setAVCaptureCallbackSwitch setLocalView");
      m.localVideoRender = m.videoRender->createLocalRenderer(handler(), nullptr);
    }
  }
  return 0;
}

// The capturer calls this for each frame. With the local video callback on, the frame goes only to
// the handler and never to the encoder. Otherwise it is handed back to the capturer for sending,
// but only while streamBuilt is true. The lock covers just the copies, so the handler runs
// unlocked.
void KivoMediaEngineImpl::onCapturedFrame(const KivoPixelBufferRef& frame, int32_t rotation) {
  KivoLocalMedia& m = media();
  ++m.capturedFrames;
  bool callback;
  std::shared_ptr<KivoCapture> capture;
  {
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    callback = m.localVideoCallback;
    capture = m.capture;
  }
  if (callback) {
    if (KivoMediaEngineHandler* h = handler()) h->onVideoFrameCaptured(frame, rotation);
    return;
  }
  if (capture && m.streamBuilt.load()) capture->sendVideoFrame(frame, rotation);
}

// Host-pushed frames take the same send path as captured frames, minus the callback branch. They
// are dropped when there is no capturer or streamBuilt is false.
void KivoMediaEngineImpl::sendVideoFrame(const KivoPixelBufferRef& frame, int32_t rotation) {
  KivoLocalMedia& m = media();
  ++m.hostFrames;
  std::shared_ptr<KivoCapture> capture;
  {
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    capture = m.capture;
  }
  if (capture && m.streamBuilt.load()) capture->sendVideoFrame(frame, rotation);
}

// Sends raw Y, U and V planes only after a stream is registered under kStreamLabel. Otherwise
// every other registered label is logged as an error, and the frame is dropped.
void KivoMediaEngineImpl::sendFakeVideoFramePreprocessed(int32_t width, int32_t height, const uint8_t* y,
                                                         const uint8_t* u, const uint8_t* v) {
  KivoLocalMedia& m = media();
  std::shared_ptr<KivoCapture> capture;
  {
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    if (!m.activeStreams.count(KivoLocalMedia::kStreamLabel)) {
      for (const auto& entry : m.activeStreams)
        KLOGE("[KivoMediaEngine] sendFakeVideoFramePreprocessed fail active_streams_:[%s][%s]",
              KivoLocalMedia::kStreamLabel, entry.first.c_str());
      return;
    }
    capture = m.capture;
  }
  if (capture && m.streamBuilt.load()) capture->sendFakeVideoFramePreprocessed(width, height, y, u, v);
}

// Only types 3 and 4 reach the handler, which gets the buffer pointer as is; the first argument is
// ignored.
void KivoMediaEngineImpl::Process(int32_t, int32_t type, int16_t* audio10ms, int32_t length, int32_t samplingFreq,
                                  bool isStereo) {
  if (type != 3 && type != 4) return;
  if (KivoMediaEngineHandler* h = handler()) h->onAudioFrameProcess(type, audio10ms, length, samplingFreq, isStereo);
}

// Stores a raw pointer without taking ownership; releaseLocalMedia sets it back to null.
void KivoMediaEngineImpl::attachExternalAudioInput(KivoExternalAudioInput* input) {
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  m.externalAudioInput = input;
}

// Returns a shared copy of the current local track, so the caller keeps it alive even after the
// engine retires or resets it.
std::shared_ptr<KivoVideoTrack> KivoMediaEngineImpl::localVideoTrackForTests() {
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  return m.localVideoTrack;
}

// Counts only the current send stream's frames, and returns 0 when there is none.
uint64_t KivoMediaEngineImpl::videoFramesSentForTests() {
  KivoLocalMedia& m = media();
  std::lock_guard<std::recursive_mutex> lock(m.mutex);
  return m.sendStream ? m.sendStream->framesSent() : 0;
}

}  // namespace kivo
