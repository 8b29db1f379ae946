// Audio FlexFEC of one peer connection on webrtcbin.
// Sending: our step between the Opus payloader and webrtcbin (a probe on the payloader's src pad)
// marks every packet of the protected SSRC, feeds the FlexFEC sender, pushes the packet and then
// the FEC packets that became available (their own SSRC, payload type 118).
// Receiving: a probe on the internal rtpbin's recv_rtp_sink_0 sees the bundle decrypted, before
// rtpsession and the jitter buffers: audio packets of the protected SSRC are copied into the
// FlexFEC receiver, FEC packets of the announced SSRC are consumed, other FEC packets are dropped
// and counted, and rebuilt packets are chained back into the same pad, where the jitter buffer
// takes them as received.
// Threads: the stream decisions from the engine (under its peer-connection lock); the probes on
// GStreamer's streaming threads; counters and SSRCs from any thread. One lock guards the state.
#pragma once

#include "kivo_flexfec.h"
#include "kivo_flexfec_sdp.h"
#include "kivo_media_controls.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace kivo {

// The FEC SSRCs of a peer connection's audio: ours (announced in our description, 0 for none) and
// the far end's (from its FEC-FR group, 0 for none).
struct KivoAudioFlexfecSsrcs {
  uint32_t local = 0;
  uint32_t remote = 0;
};

class KivoAudioFlexfec : public std::enable_shared_from_this<KivoAudioFlexfec> {
 public:
  explicit KivoAudioFlexfec(const KivoAudioSettings& settings);
  ~KivoAudioFlexfec();
  KivoAudioFlexfec(const KivoAudioFlexfec&) = delete;
  KivoAudioFlexfec& operator=(const KivoAudioFlexfec&) = delete;

  const KivoAudioSettings& settings() const { return settings_; }

  // The FEC SSRC our descriptions announce (drawn by the owner, unused by the other streams).
  void setLocalFlexfecSsrc(uint32_t ssrc);
  // Our description made ready for set-local-description: with FlexFEC on, the offer (or an
  // answer to an offer that names 118) gains 118 and our FEC-FR group.
  std::string mungeLocalDescription(const std::string& sdp, bool isOffer, bool remoteOfferHasFlexfec);

  // The step between the payloader and webrtcbin (payloader's src pad).
  void attachSend(GstPad* payloaderSrc);
  // The send stream of our local description: its log lines and the sender-creation checks. Once
  // per peer connection; later descriptions change nothing.
  void addSendStream(const std::string& localSdp);

  // The receive probe on webrtcbin's rtpbin (installed when recv_rtp_sink_0 exists).
  void attachReceive(GstElement* webrtc);
  // The far end's audio stream: false (with the log lines) when it is refused, before anything is
  // applied: three or more SSRCs, or SSRC 0. A FlexFEC receiver when our settings have FlexFEC on
  // and the stream's FEC-FR group is complete.
  bool addRecvStream(const std::string& remoteSdp);
  // Lets go of webrtcbin (its rtpbin's handler held this object); the probes go with the pads.
  void detach();

  KivoAudioFlexfecSsrcs ssrcs();
  bool hasSender();
  bool hasReceiver();

  struct Counters {
    uint64_t protectedPackets = 0;  // audio packets fed to the sender
    uint64_t fecSent = 0;
    uint64_t fecReceived = 0;         // of the announced FEC SSRC, consumed
    uint64_t unknownFecDropped = 0;   // payload type 118 of any other SSRC (or without receiver)
    uint64_t audioReceived = 0;       // of the protected SSRC, before rebuilding
    uint64_t rebuilt = 0;             // chained back into the pad
  };
  Counters counters();

  // Probe entry points (streaming threads).
  bool onSendBuffer(GstPad* pad, void* buffer);
  int onReceiveBuffer(GstPad* pad, void* info);
  void installReceiveProbe(GstPad* pad);
  // The probe's reading of one received packet: true when it is consumed (a FEC packet), with
  // the packets it let the receiver rebuild appended.
  bool classifyReceived(const uint8_t* data, size_t size, std::vector<std::vector<uint8_t>>* rebuilt);

 private:
  bool addRecvStreamLocked(const KivoAudioStreamParams& params, uint32_t audio);

  const KivoAudioSettings settings_;
  std::mutex mutex_;
  uint32_t localFecSsrc_ = 0;
  uint32_t remoteFecSsrc_ = 0;
  uint32_t remoteAudioSsrc_ = 0;
  bool sendStreamAdded_ = false;
  bool recvStreamAdded_ = false;
  bool receiveProbeInstalled_ = false;
  std::unique_ptr<KivoFlexfecSender> sender_;
  std::unique_ptr<KivoFlexfecReceiver> receiver_;
  std::vector<std::vector<uint8_t>> rebuilt_;  // filled by the receiver's callback
  GstElement* webrtc_ = nullptr;               // a reference while attached
  Counters counters_;
};

// webrtcbin's jitter-buffer latency that lets a packet rebuilt at the end of its group still be
// played: one group of 20-ms frames plus 100 ms for the FEC packets' way and the scheduling of a
// loaded machine (measured: 40 ms of slack lost a rebuilt packet now and then under load).
unsigned KivoFlexfecReceiveLatencyMs(int32_t maxFrames);

}  // namespace kivo
