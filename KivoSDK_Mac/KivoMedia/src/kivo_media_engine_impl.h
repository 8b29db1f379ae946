// The media engine on GStreamer's webrtcbin: one pipeline per peer connection, relay-only ICE
// through the configured TURN servers, offers and answers, candidates and ICE states reported to
// the handler.
// Threads: the interface operations from the native engine's callers; webrtcbin's callbacks only
// post to "signaling_thread", which makes every handler call; the ICE-connected settings run on
// "worker_thread" while "signaling_thread" waits.
#pragma once

#include "kivo_audio_flexfec.h"
#include "kivo_capture.h"
#include "kivo_media_controls.h"
#include "kivo_media_engine.h"
#include "kivo_remb.h"
#include "kivo_send_bitrate.h"
#include "kivo_stats_loop.h"
#include "kivo_stats_report.h"
#include "kivo_stats_synth.h"
#include "kivo_task_thread.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _GstCaps GstCaps;
typedef struct _GstElement GstElement;
typedef struct _GstWebRTCSessionDescription GstWebRTCSessionDescription;
typedef struct _GstPad GstPad;
typedef struct _GstStructure GstStructure;
typedef struct _GstBuffer GstBuffer;
typedef struct _GstCaps GstCaps;

typedef struct _GObject GObject;

namespace kivo {

class KivoAudioPath;
struct KivoLocalMedia;
class KivoExternalAudioInput;
class KivoVideoTrack;

class KivoMediaEngineImpl : public KivoMediaEngine, public KivoCaptureObserver, public KivoStatsSink {
 public:
  KivoMediaEngineImpl();
  KivoMediaEngineImpl(const KivoMediaEngineImpl&) = delete;
  KivoMediaEngineImpl& operator=(const KivoMediaEngineImpl&) = delete;
  KivoMediaEngineImpl(KivoMediaEngineImpl&&) = delete;
  KivoMediaEngineImpl& operator=(KivoMediaEngineImpl&&) = delete;
  ~KivoMediaEngineImpl() override;

  int32_t registerHandler(KivoMediaEngineHandler* handler) override;
  int32_t unRegisterHandler() override;
  int32_t init(bool externalAudio) override;
  int32_t deInit() override;
  void setChannelProfile(int32_t profile, bool isVideoCall) override;
  void setVideoProfile(int32_t width, int32_t height, int32_t fps, int32_t captureType) override;
  void setCameraDeviceId(const std::string& deviceId) override;
  bool createPeerConnection(const KivoPeerConnectionConfig& config) override;
  void closePeerConnection() override;
  void createOffer() override;
  void createAnswer() override;
  void setRemoteSdpCandidates(const KivoSdpInfo& sdp, const std::vector<KivoCandidateInfo>& candidates) override;
  void setLocalView(KivoVideoView* view) override;
  void setRemoteView(KivoVideoView* view) override;
  int32_t startPreview() override;
  void stopPreview() override;
  void resetLocalViewParam() override;
  void resetRemoteViewParam() override;
  bool muteLocalAudioStream(bool mute) override;
  bool muteRemoteAudioStream(bool mute) override;
  bool muteLocalVideoStream(bool mute) override;
  bool muteRemoteVideoStream(bool mute) override;
  bool switchCamera() override;
  bool swapScreen() override;
  void setCaptureVideoOrientation(int32_t orientation) override;
  void setEnableSpeakerphone(bool enabled) override;
  bool isSpeakerphoneEnabled() override;
  int32_t setAVCaptureCallbackSwitch(int32_t source, int32_t mediaType, bool enabled, bool renderByUser) override;
  void sendVideoFrame(const KivoPixelBufferRef& frame, int32_t rotation) override;
  void sendFakeAudioFrame(const void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                          uint32_t samplesPerSec, uint16_t delayMS) override;
  void sendFakeVideoFramePreprocessed(int32_t width, int32_t height, const uint8_t* y, const uint8_t* u,
                                      const uint8_t* v) override;

  // The components behind the ICE-connected settings; none until the audio and bitrate
  // components attach themselves (the settings then log the missing link).
  void attachAudioProcessor(KivoAudioProcessorControl* control);
  void attachBitrateControl(KivoBitrateControl* control);
  KivoAudioSettings audioSettings() const;
  // The payloader SSRCs written into the description (audio, video).
  uint32_t audioSsrc() const { return audioSsrc_; }
  uint32_t videoSsrc() const { return videoSsrc_; }
  // The pipeline's webrtcbin while a peer connection exists (a new reference), else null.
  GstElement* webrtcForTests();

  // The audio path (engine lifetime, from init on; null before).
  KivoAudioPath* audioPath();
  // The FEC SSRCs of the current peer connection's audio (ours and the far end's; 0 for none):
  // the streams that statistics of the audio itself must leave out. Any thread.
  KivoAudioFlexfecSsrcs audioFlexfecSsrcs() const;
  // The current peer connection's FlexFEC (counters, sender and receiver), or null.
  std::shared_ptr<KivoAudioFlexfec> audioFlexfecForTests() const;

  // Element factories init requires; a test may name one more that must exist.
  static std::vector<std::string> RequiredElementFactories();

  // webrtcbin's reports, run on "signaling_thread"; generation names the peer connection that
  // made them (reports of a closed one are dropped).
  struct Link;
  void handleDescription(uint64_t generation, GstWebRTCSessionDescription* desc);
  void handleLocalCandidate(uint64_t generation, int mline, const std::string& candidate);
  void handleIceGatheringChange(uint64_t generation, int state);
  void handleIceConnectionChange(uint64_t generation, int state);
  void handleGatheringTimeout(uint64_t generation);

  // Local media and the video path (kivo_media_engine_local.cpp).
  int32_t BuildLocalStream();
  void onCapturedFrame(const KivoPixelBufferRef& frame, int32_t rotation) override;
  // The media-process callback: types 3 (after near-end processing) and 4 (before) reach the handler.
  void Process(int32_t channel, int32_t type, int16_t* audio10ms, int32_t length, int32_t samplingFreq,
               bool isStereo);
  // The audio path's external input; none until it attaches (host audio is then dropped).
  void attachExternalAudioInput(KivoExternalAudioInput* input);
  // webrtcbin's src pad of received video (on its streaming thread); false when not video.
  bool linkRemotePad(GstElement* pipeline, GstPad* pad);
  // The far end's audio arrived (GStreamer's thread): a new remote audio track takes the stored
  // mute.
  void addRemoteAudioTrack();
  std::shared_ptr<KivoVideoTrack> localVideoTrackForTests();
  uint64_t videoFramesSentForTests();

  // Statistics (kivo_media_engine_stats.cpp). One period on "signaling_thread": parse, rates,
  // the handler's onRtcStats.
  void onStatsDelivered(KivoRtcStats& cur) override;
  // webrtcbin's answer to a statistics request, on "signaling_thread".
  void deliverStats(uint64_t generation, const std::shared_ptr<KivoStatsObserver>& observer,
                    const GstStructure* stats);
  // SSRCs the engine sends or receives as FEC (the audio FlexFEC streams, and any set here):
  // the statistics skip them.
  std::vector<uint32_t> fecSsrcs() const;
  void setFecSsrcs(std::vector<uint32_t> ssrcs);
  bool statsLoopRunningForTests() const { return statsLoop_ && statsLoop_->running(); }
  uint64_t statsLoopCyclesForTests() const { return statsLoop_ ? statsLoop_->cycles() : 0; }
  uint64_t statsRequestsForTests() const { return statsRequests_.load(); }
  KivoLegacyReports lastLegacyReportsForTests();
  // Test instrument (kivo_media_engine_test_hooks.cpp): the ICE state as webrtcbin would report it.
  void setIceStateForTests(int state);
  // The send bitrate chain (kivo_media_engine_bitrate.cpp): the engine's own controller, attached
  // as its KivoBitrateControl at init unless another is attached; the far end's RTCP feeds it.
  SendBitrateController& sendBitrateController() { return *sendBitrate_; }
  // The target last handed to the video encoder (0: none yet).
  uint32_t encoderTarget() const { return encoderTarget_.load(); }
  // On the RTP session's thread: a payload-specific feedback of format 15 from the far end, and
  // every RTCP compound from it (its receiver reports of our streams).
  void onFarEndReceiverEstimate(uint32_t senderSsrc, uint32_t mediaSsrc, const uint8_t* fci, size_t length);
  void onFarEndRtcp(GstBuffer* buffer);
  // On the RTP session's thread, while it builds an RTCP compound: appends this side's receiver
  // estimate (an ordinary REMB) of the far end's video; true when it did.
  bool appendReceiverEstimate(GObject* session, GstBuffer* buffer);
  // The last receiver estimate sent (bits/s, 0 before the first) and how many were sent.
  uint32_t receiverEstimateSent() const { return receiverEstimateBps_.load(); }
  uint64_t receiverEstimatesSent() const { return receiverEstimates_.load(); }
  // Bytes through the transport (sent, received) of the current peer connection.
  std::pair<int64_t, int64_t> transportBytes();

 private:
  KivoMediaEngineHandler* handler();
  void requestDescription(bool isOffer);
  bool hasPeerConnection();
  void applyConnectedSettings();
  void watchFarEnd(uint64_t generation);
  void checkFarEnd(uint64_t generation);
  void setNoiseSuppressionLevel(int32_t level);
  int32_t setVideoMinMaxBitrate(int32_t start, int32_t min, int32_t max);
  void setSendSideBweConfig();
  void reportEmptyGathering();
  void startStatsLoop();
  // On the loop thread: posts a request to "signaling_thread"; false when none is possible.
  bool requestStats();
  void requestStatsNow(uint64_t generation);
  // ICE connected or completed.
  bool iceConnected() const;
  KivoOwnStats ownStats(const GstStructure* stats);
  void tapTransport();
  void fillBandwidth(KivoOwnStats& own, const GstStructure* stats);
  // The controller's observer: hands its reports to the video send target on "worker_thread".
  struct NetworkBridge : KivoNetworkObserver {
    explicit NetworkBridge(KivoMediaEngineImpl* e) : engine(e) {}
    void OnNetworkChanged(uint32_t bitrate, uint8_t loss, int64_t rtt) override;
    void OnPeerNetworkChanged(uint32_t bitrate) override;
    KivoMediaEngineImpl* engine;
  };
  void createSendBitrateChain();
  void resetSendBitrateChain();
  void applyEncoderTarget(uint32_t target);
  void logVideoProtection(const std::string& remoteSdp);
  // Audio NACK is negotiated once both descriptions of the peer connection give opus "nack":
  // then (and only then) the receive buffer applies the late-packet rule. Under pcMutex_.
  void noteAudioNack(bool local, bool present);
  bool localDescriptionHasCandidate();
  void stopPipeline(GstElement* pipeline, GstElement* webrtc);
  // Audio path glue (kivo_media_engine_audio.cpp).
  void createAudioPath(bool externalAudio);
  // True when the audio path made the audio transceiver (with caps as its codec preferences).
  bool attachAudioPath(GstElement* pipeline, GstElement* webrtc, const KivoAudioSettings& settings,
                       GstCaps* caps);
  void detachAudioPath();
  // Audio FlexFEC of a new peer connection (kivo_media_engine_audio.cpp).
  void attachAudioFlexfec(GstElement* pipeline, GstElement* webrtc, const KivoAudioSettings& settings);
  void detachAudioFlexfec();
  std::shared_ptr<KivoAudioFlexfec> audioFlexfec() const;
  KivoLocalMedia& media();
  // Builds the local stream for a new peer connection, with a video send stream when it has video.
  void attachLocalMedia(GstElement* pipeline, GstElement* webrtc);
  // Answering: the offer's H.264 entry that matches the catalog (FindMatchingCodec) becomes the
  // video transceiver's preferences, so webrtcbin answers with that entry as offered. The
  // argument is the offer's GstSDPMessage (kept opaque here, as GStreamer's SDP header is).
  void matchVideoCodecToOffer(const void* gstSdpMessage);
  // Makes the video transceiver from the send stream's pad; false when there is no send stream.
  bool attachVideoSend(GstElement* pipeline, GstElement* webrtc, GstCaps* caps);
  void stopVideoPath();
  void releaseVideoPath();
  void releaseLocalMedia();

  std::mutex handlerMutex_;
  KivoMediaEngineHandler* handler_ = nullptr;
  std::recursive_mutex pcMutex_;
  std::unique_ptr<KivoTaskThread> signalingThread_;
  std::unique_ptr<KivoTaskThread> workerThread_;
  bool initialized_ = false;
  bool externalAudio_ = false;

  // Peer connection: guarded by pcMutex_.
  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;
  std::shared_ptr<Link> link_;
  std::atomic<uint64_t> generation_{0};

  // Configuration copied by createPeerConnection.
  std::vector<KivoTurnServer> turnServers_;
  KivoPeerConnectionConfig config_;
  int32_t startBitrate_ = 0, minBitrate_ = 0, maxBitrate_ = 0;
  KivoAudioSettings audioSettings_;
  mutable std::mutex settingsMutex_;
  uint32_t audioSsrc_ = 0, videoSsrc_ = 0;

  // Negotiation state: read and written on "signaling_thread" only (reset under pcMutex_ before
  // the new peer connection posts anything).
  KivoSdpInfo localSdpInfo_;
  std::vector<KivoCandidateInfo> localCandidates_;
  bool sdpCandidatesSent_ = false;
  bool emptyGatheringReported_ = false;
  bool candidateSeen_ = false;
  std::atomic<bool> gatheringActive_{false};
  std::atomic<int32_t> iceConnectionState_{0};
  bool farEndWatched_ = false;  // guarded by pcMutex_

  // Profile.
  int32_t channelProfile_ = 0;
  bool isVideoCall_ = true;
  int32_t width_ = 0, height_ = 0, fps_ = 0, captureType_ = 0;
  std::string cameraDeviceId_;

  std::mutex controlsMutex_;
  KivoAudioProcessorControl* audioProcessor_ = nullptr;
  KivoBitrateControl* bitrateControl_ = nullptr;

  std::unique_ptr<KivoAudioPath> audio_;
  mutable std::mutex flexfecMutex_;
  std::shared_ptr<KivoAudioFlexfec> flexfec_;  // guarded by flexfecMutex_
  std::atomic<bool> remoteOfferHasFlexfec_{false};

  // Statistics: the observer is shared with the requests in flight and detached by the
  // destructor; the loop is this engine's own and ends before the engine does.
  std::shared_ptr<KivoStatsObserver> statsObserver_;
  std::unique_ptr<KivoStatsLoop> statsLoop_;
  std::atomic<uint64_t> statsRequests_{0};
  mutable std::mutex fecMutex_;
  std::vector<uint32_t> fecSsrcs_;
  // The send bitrate chain: the controller reports through the bridge to "worker_thread", where
  // the video send target lives.
  std::unique_ptr<NetworkBridge> networkBridge_;
  std::unique_ptr<SendBitrateController> sendBitrate_;
  std::unique_ptr<KivoVideoSendTarget> sendTarget_;
  std::atomic<uint32_t> encoderTarget_{0};
  std::atomic<int32_t> inputFrameRate_{0};
  int protectionMethod_ = -1;  // under pcMutex_; -1: none chosen in this peer connection
  // Opus "nack" in this peer connection's descriptions: -1 not set yet, else 0/1. Under pcMutex_.
  int localAudioNack_ = -1, remoteAudioNack_ = -1;
  std::mutex rembMutex_;
  KivoRembReceiver rembReceiver_;
  // This side's receiver estimate: the far end's video SSRCs (from its description) and the
  // counters at the last estimate. Under estimateMutex_.
  std::mutex estimateMutex_;
  std::vector<uint32_t> remoteVideoSsrcs_;
  uint64_t estimateOctets_ = 0;
  int64_t estimateMs_ = 0;
  std::atomic<uint32_t> receiverEstimateBps_{0};
  std::atomic<uint64_t> receiverEstimates_{0};
  // "signaling_thread" only.
  int64_t lastVideoBytesSent_ = 0, lastPairBytesSent_ = 0, lastBweMs_ = 0;
  std::map<uint32_t, KivoOwnStats::Sender> lastSenders_;
  KivoRtcStats lastStats_;
  int64_t statsStartTime_ = 0;
  KivoLegacyReports lastLegacyReports_;
  std::mutex legacyMutex_;
  struct FrameCounts {
    int64_t atMs = 0;
    uint64_t in = 0, sent = 0, received = 0, decoded = 0;
  } lastCounts_;
  std::once_flag mediaOnce_;
  std::unique_ptr<KivoLocalMedia> media_;
};

}  // namespace kivo
