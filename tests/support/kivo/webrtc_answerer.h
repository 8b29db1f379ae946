// The media server's side of one user's peer connection: a webrtcbin that answers the user's
// offer through the same TURN servers (relay only), adds the FlexFEC payload type 118 to its
// answer when the offer carries it, and hands back its answer with the candidates it gathered.
// The stack's regression tests also let it make the offer (with a munging step).
// Threads: any one thread drives an answerer; webrtcbin's callbacks only record.
#pragma once

#include "answerer_video.h"
#include "kivo_audio_flexfec.h"
#include "kivo_join_channel_result.h"
#include "kivo_sdp_info.h"

#include <json/json.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;

namespace kivo::testsupport {

// Hands every TURN entry to webrtcbin, turns ICE over TCP off, and adds
// 127.0.0.1 as a local address when a TURN server is on loopback (libnice
// skips lo, so a loopback relay would have no base otherwise).
void ConfigureRelayIce(GstElement* webrtc, const std::vector<KivoTurnServer>& turnServers);

class WebRtcAnswerer {
 public:
  struct Options {
    std::vector<KivoTurnServer> turnServers;
    // How long the answer waits for gathering to complete before it goes with what it has.
    std::chrono::milliseconds candidateWait{5000};
    // Audio FlexFEC with the library's own classes (defaults: rate 100, 4 frames, random): the
    // answer to an offer naming 118 carries 118 and our FEC-FR group, our tone is protected, and
    // the offer's FEC stream is received.
    bool flexfec = false;
    // Drops every n-th audio packet of the far end before our FlexFEC receiver sees it (0: none).
    int dropReceivedEvery = 0;
  };

  explicit WebRtcAnswerer(Options options);
  WebRtcAnswerer(const WebRtcAnswerer&) = delete;
  WebRtcAnswerer& operator=(const WebRtcAnswerer&) = delete;
  WebRtcAnswerer(WebRtcAnswerer&&) = delete;
  WebRtcAnswerer& operator=(WebRtcAnswerer&&) = delete;
  ~WebRtcAnswerer();

  // Applies the offer and its candidates and makes the answer; false when webrtcbin refuses.
  bool answer(const std::string& offerSdp, const std::vector<KivoCandidateInfo>& offerCandidates,
              KivoSdpInfo* answer, std::vector<KivoCandidateInfo>* candidates);
  void addRemoteCandidate(const KivoCandidateInfo& candidate);
  // Sends live Opus silence on the audio m-line, as a media server forwarding a peer's audio
  // would (call before answer, so that the audio transceiver exists for the offer). ssrc 0
  // lets the payloader choose. insert, when given, is a bin description placed between the
  // payloader and webrtcbin (one sink and one src pad).
  bool startSendingAudio(uint32_t ssrc = 0, const std::string& insert = "");
  // Sends a live sine of hz on the audio m-line instead; dropEvery > 0 drops every dropEvery-th
  // RTP packet before webrtcbin sees it (the engine never receives it).
  bool startSendingTone(double hz, int dropEvery = 0);
  // What the answerer decoded of the far end's Opus (mono, 48 kHz).
  struct ReceivedAudio {
    uint64_t samples = 0;
    double seconds = 0;
    double frequencyHz = 0;  // dominant frequency of the middle second
    int32_t peak = 0;        // peak absolute sample
    std::vector<int16_t> pcm;  // all of it
  };
  ReceivedAudio receivedAudio();
  // Waits until at least seconds of audio were decoded.
  bool waitForReceivedSeconds(double seconds, std::chrono::milliseconds timeout);
  // Waits until no new audio arrived for quiet (the far end stopped sending), bounded.
  bool waitForAudioToEnd(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);
  uint64_t droppedPackets();
  // Our FlexFEC (null without the option or before answer).
  std::shared_ptr<kivo::KivoAudioFlexfec> flexfec() { return flexfec_; }
  // What the receive side saw before our FlexFEC receiver (with the FlexFEC or drop option):
  // audio packets of the far end, those marked, those dropped, and the dropped ones that came
  // back rebuilt.
  struct ReceivedDrops {
    uint64_t audioPackets = 0;
    uint64_t markedPackets = 0;  // with the marker bit set
    std::vector<uint16_t> dropped;
    std::vector<uint16_t> rebuilt;
  };
  ReceivedDrops receivedDrops();
  // The SSRC of our audio (the tone's payloader; 0 before startSendingTone).
  uint32_t audioSsrc() const { return toneSsrc_; }
  // Makes answer() send an H.264 test stream of that size on the offer's video m-line (its
  // transceiver answers sendrecv with the offer's H.264 entry). Call before answer.
  void sendVideo(int width, int height, int fps);
  // What arrives on the video m-line: decoded pictures and their indices.
  AnswererVideoReceiver& videoReceiver() { return *videoIn_; }
  AnswererVideoSender* videoSender() { return videoOut_.get(); }
  // Makes an offer, passes its text through munge, sets the result as the local description and
  // waits for gathering (bounded). False when webrtcbin refuses the munged text.
  bool offer(const std::function<std::string(const std::string&)>& munge, KivoSdpInfo* offer,
             std::vector<KivoCandidateInfo>* candidates);
  // Applies the far end's answer and its candidates; false when webrtcbin refuses it.
  bool applyAnswer(const KivoSdpInfo& answer, const std::vector<KivoCandidateInfo>& candidates);
  std::string localDescription();
  std::string remoteDescription();
  // webrtcbin's internal rtpbin (a new reference).
  GstElement* rtpbin();
  int iceConnectionState();
  bool waitForIceState(int state, std::chrono::milliseconds timeout);
  // Waits until ICE and DTLS are both connected (the media keys exist on this side).
  bool waitForPeerConnected(std::chrono::milliseconds timeout);
  // Tears the peer connection down (the far end sees it vanish).
  void close();
  GstElement* webrtc() { return webrtc_; }

 private:
  static void OnCandidate(GstElement*, unsigned mline, char* candidate, void* self);
  static void OnStateNotify(void* object, void* pspec, void* self);
  static void OnPadAdded(GstElement* webrtc, void* pad, void* self);
  static int OnPcm(void* appsink, void* self);
  void prepareVideoSend(const std::string& offerSdp);
  void attachReceiveSide(const std::string& offerSdp);
  static void OnRtpbinPad(GstElement* rtpbin, void* pad, void* self);
  void installDropProbe(void* pad);
  void startVideoSend();

  Options options_;
  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<KivoCandidateInfo> candidates_;
  int gatheringState_ = 0;
  int iceState_ = 0;
  int peerState_ = 0;
  std::vector<int16_t> pcm_;  // guarded by mutex_
  std::chrono::steady_clock::time_point lastPcm_;
  bool receivingAudio_ = false;
  std::atomic<uint64_t> packetsSent_{0};
  std::atomic<uint64_t> packetsDropped_{0};
  int dropEvery_ = 0;
  uint32_t toneSsrc_ = 0;
  void* tonePaySrc_ = nullptr;  // the tone payloader's src pad (a reference)
  std::shared_ptr<kivo::KivoAudioFlexfec> flexfec_;
  bool dropProbeInstalled_ = false;
  uint32_t farAudioSsrc_ = 0;
  ReceivedDrops drops_;  // guarded by mutex_
  std::unique_ptr<AnswererVideoReceiver> videoIn_ = std::make_unique<AnswererVideoReceiver>();
  std::unique_ptr<AnswererVideoSender> videoOut_;
  int videoWidth_ = 0, videoHeight_ = 0, videoFps_ = 0;
  int videoMLine_ = -1;
};

// The dominant frequency of samples at rate (Goertzel scan, 20 Hz to 8 kHz).
double DominantFrequency(const int16_t* samples, size_t count, int rate);
// The peak absolute sample.
int32_t PeakLevel(const int16_t* samples, size_t count);

// The longest run of 10-ms windows whose peak stays below threshold, as distances back from the
// end of the samples in ms (start > end); found false when no window is quiet. Mute tests place
// it against the moments the sound was switched, counted back from the last sample sent.
struct QuietRun {
  bool found = false;
  double startFromEndMs = 0;
  double endFromEndMs = 0;
};
QuietRun LongestQuietRun(const std::vector<int16_t>& samples, int rate, int32_t threshold);

// The candidate types of the local candidates that webrtcbin's statistics name in its candidate
// pairs (the pairs in use).
std::vector<std::string> SelectedLocalCandidateTypes(GstElement* webrtc);

// The media server's "sdpCandidate" command: the answer and its candidates
// for the channel.
Json::Value SdpCandidateCommand(const std::string& channelId, const KivoSdpInfo& answer,
                                const std::vector<KivoCandidateInfo>& candidates);

// The answer with 118 added to the audio m-line (with its rtpmap) when the offer names it.
std::string AddFlexfecToAnswer(const std::string& offer, const std::string& answer);

}  // namespace kivo::testsupport
