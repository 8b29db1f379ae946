// The media server's side of one user's peer connection when it forwards between users: a
// webrtcbin that answers the user's offer through the TURN servers (relay only), hands every H.264
// and Opus packet the user sends to a sink (after its own FlexFEC receiver rebuilt what was lost),
// and sends what another user's peer hands it as RTP with its own SSRCs, sequence numbers and time
// stamps (FlexFEC made anew for its own audio stream when the user's offer asked for it). The
// sequence numbers keep the sender's gaps, as a forwarding server's must: a packet lost on the way
// in stays a visible loss for the receiver, which then asks for a key frame.
// Threads: answer, addRemoteCandidate and close from one thread (the service's reader of the
// user); the sink runs on webrtcbin's streaming threads; send and requestKeyFrame from any thread.
#pragma once

#include "kivo_audio_flexfec.h"
#include "kivo_join_channel_result.h"
#include "kivo_sdp_info.h"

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
typedef struct _GstPad GstPad;
typedef struct _GstBuffer GstBuffer;

typedef struct _GObject GObject;

namespace kivo::testsupport {

enum class ForwardedKind { kAudio, kVideo };

class ForwardingPeer {
 public:
  struct Options {
    std::vector<KivoTurnServer> turnServers;
    std::chrono::milliseconds candidateWait{5000};
    // Drops every n-th Opus packet on its way to the user, after our FlexFEC step (0: none).
    int dropSentAudioEvery = 0;
    // Drops the packets of the first key frame on its way to the user (the sequence numbers keep
    // the gap, as a loss would).
    bool dropFirstSentKeyFrame = false;
  };
  // A packet the user sent (a reference the sink does not own), on a streaming thread.
  using Sink = std::function<void(ForwardedKind kind, GstBuffer* rtp)>;
  // The user asked for a key frame of the video we send it.
  using KeyFrameRequest = std::function<void()>;

  // The peer connection reached the connected state (ICE and DTLS), on a webrtcbin thread.
  using Connected = std::function<void()>;

  ForwardingPeer(Options options, Sink sink, KeyFrameRequest onKeyFrameRequest, Connected onConnected);
  ForwardingPeer(const ForwardingPeer&) = delete;
  ForwardingPeer& operator=(const ForwardingPeer&) = delete;
  ForwardingPeer(ForwardingPeer&&) = delete;
  ForwardingPeer& operator=(ForwardingPeer&&) = delete;
  ~ForwardingPeer();

  // Applies the offer and its candidates and makes the answer; false when webrtcbin refuses.
  bool answer(const std::string& offerSdp, const std::vector<KivoCandidateInfo>& offerCandidates,
              KivoSdpInfo* answer, std::vector<KivoCandidateInfo>* candidates);
  void addRemoteCandidate(const KivoCandidateInfo& candidate);
  // Sends another user's packet to this user (copied; no-op before answer or after close).
  void send(ForwardedKind kind, GstBuffer* rtp);
  // Asks the user for a key frame (our session sends a PLI).
  void requestKeyFrame();
  bool waitForPeerConnected(std::chrono::milliseconds timeout);
  // Ends the peer connection; afterwards nothing reaches the sink.
  void close();

  struct Counters {
    uint64_t audioIn = 0, videoIn = 0;    // packets the user sent us
    uint64_t audioOut = 0, videoOut = 0;  // packets we sent the user
    uint64_t audioDropped = 0;            // of those, dropped on purpose
    uint64_t videoMissingIn = 0;          // gaps in the user's video numbering as it reached us
    uint64_t videoDropped = 0;            // packets of the first key frame dropped on purpose
    uint64_t keyFrameRequestsIn = 0;      // PLIs (or FIRs) of the user
    uint64_t keyFrameRequestsOut = 0;     // asked of the user
  };
  Counters counters();
  std::shared_ptr<kivo::KivoAudioFlexfec> flexfec() { return flexfec_; }
  std::string localDescription();

 private:
  struct Stream {
    GstElement* appsrc = nullptr;
    uint32_t ssrc = 0;
    int payloadType = -1;
    uint16_t seq = 0;  // the next one when the sender changes
    uint16_t seqOffset = 0;
    uint32_t lastSourceSsrc = 0;
    int64_t timestampOffset = 0;
    uint32_t lastTimestamp = 0;
    bool started = false;
  };

  static void OnCandidate(GstElement*, unsigned mline, char* candidate, void* self);
  static void OnStateNotify(void* object, void* pspec, void* self);
  static void OnPadAdded(GstElement* webrtc, GstPad* pad, void* self);
  bool addSendStream(ForwardedKind kind, int payloadType);
  void linkReceivePad(GstPad* pad);
  void countVideoGap(GObject* sink, GstBuffer* buffer);

  Options options_;
  Sink sink_;
  KeyFrameRequest onKeyFrameRequest_;
  Connected onConnected_;
  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<KivoCandidateInfo> candidates_;
  int gatheringState_ = 0;
  int peerState_ = 0;
  bool closed_ = false;
  Stream audio_, video_;  // guarded by sendMutex_
  std::mutex sendMutex_;
  std::vector<GstElement*> receivers_;  // appsinks of the user's streams (guarded by mutex_)
  std::shared_ptr<kivo::KivoAudioFlexfec> flexfec_;
  std::atomic<uint64_t> videoMissingIn_{0}, videoDropped_{0};
  int firstKeyFrameDrop_ = 0;  // 0 before the first key frame, 1 inside it, 2 after (sendMutex_)
  std::atomic<uint64_t> audioIn_{0}, videoIn_{0}, audioOut_{0}, videoOut_{0}, audioSent_{0}, audioDropped_{0},
      keyIn_{0}, keyOut_{0};
};

}  // namespace kivo::testsupport
