// The video path inside one peer connection's pipeline.
// Send: local track frames → H264EncoderImpl → appsrc (byte-stream, access units) → rtph264pay →
// webrtcbin; a far end's PLI/FIR arrives at the payloader's sink as an upstream force-key-unit
// event and makes the next frame a key frame; a new picture size re-initialises the encoder.
// Receive: webrtcbin's video src pad → rtph264depay → appsink → H264DecoderImpl → remote track.
// Only a key frame that came whole starts the decoding, at the start and again after a lost
// packet (a gap in the RTP numbering) or a decoding error; while the stream waits for one it asks the far end for a key frame (an upstream
// force-key-unit event, which the RTP session sends as a PLI) at most every 200 ms.
// Threads: the send stream encodes on the thread that delivers the track's frames (one at a
// time, under its lock); stop comes from the engine's callers. The receive stream decodes on the
// receive pipeline's streaming thread.
#pragma once

#include "kivo_codec_catalog.h"
#include "kivo_h264_decoder_impl.h"
#include "kivo_h264_encoder_impl.h"
#include "kivo_video_frame.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstCaps GstCaps;

namespace kivo {

constexpr int kKivoH264PayloadType = 96;
// Largest RTP payload; x264's slices stay within it (single-NAL-unit mode).
constexpr size_t kKivoMaxPayloadSize = 1200;

// The video transceiver's codec preferences: the catalog's H.264 entry on payload type 96.
GstCaps* KivoVideoTransceiverCaps(uint32_t ssrc);

struct KivoVideoSendSettings {
  int32_t startBitrateKbps = 0;
  int32_t maxBitrateKbps = 0;
  int32_t minBitrateKbps = 0;
  float maxFramerate = 30;
  int32_t keyFrameIntervalMs = 3000;
  bool cpuOveruseDetection = false;
};

class KivoVideoSendStream : public KivoVideoSink, public KivoEncodedImageCallback {
 public:
  KivoVideoSendStream(const KivoVideoSendSettings& settings, uint32_t ssrc);
  KivoVideoSendStream(const KivoVideoSendStream&) = delete;
  KivoVideoSendStream& operator=(const KivoVideoSendStream&) = delete;
  virtual ~KivoVideoSendStream();

  // Adds appsrc and rtph264pay to the pipeline and links them to a new webrtcbin sink pad whose
  // transceiver takes the preferences (the video transceiver's caps).
  bool attach(GstElement* pipeline, GstElement* webrtc, GstCaps* preferences);
  // No frame goes out after this returns.
  void stop();
  void OnFrame(const KivoVideoFrame& frame) override;
  int32_t OnEncodedImage(const KivoEncodedImage& image, const KivoCodecSpecificInfo& info,
                         const KivoFragmentationHeader& fragmentation) override;
  void requestKeyFrame();
  uint64_t framesSent() const { return framesSent_.load(); }
  // Counters for the statistics: frames handed in, frames encoded, the encoder's picture size
  // and the time spent encoding.
  uint64_t framesIn() const { return framesIn_.load(); }
  uint64_t framesEncoded() const { return framesEncoded_.load(); }
  int32_t sentWidth() const { return sentWidth_.load(); }
  int32_t sentHeight() const { return sentHeight_.load(); }
  int64_t encodeMicroseconds() const { return encodeUs_.load(); }
  // The send-side target: goes to the encoder with the measured input frame rate (0: the
  // encoder's maximum, with a warning line); kept for an encoder made later.
  void setRateAllocation(uint32_t bitrateBps, uint32_t inputFrameRate);

 private:
  KivoVideoSendSettings settings_;
  const uint32_t ssrc_;
  LocalEncoderCatalog catalog_;
  std::mutex mutex_;
  std::unique_ptr<H264EncoderImpl> encoder_;
  int32_t width_ = 0, height_ = 0;
  GstElement* appsrc_ = nullptr;
  bool stopped_ = false;
  std::atomic<bool> keyFrameRequested_{true};
  std::atomic<uint64_t> framesSent_{0};
  std::atomic<uint64_t> framesIn_{0};
  std::atomic<uint64_t> framesEncoded_{0};
  std::atomic<int32_t> sentWidth_{0}, sentHeight_{0};
  std::atomic<int64_t> encodeUs_{0};
  uint32_t targetBps_ = 0, inputFps_ = 0;  // under mutex_
  void applyRate();
  int64_t firstTimestampUs_ = -1;
  uint64_t firstRunningTimeNs_ = 0;
  int64_t currentTimestampUs_ = 0;
  int64_t handOverRunningTimeNs_ = -1;  // of the picture being encoded (-1: no clock yet)
};

class KivoVideoReceiveStream {
 public:
  explicit KivoVideoReceiveStream(KivoVideoSink* track);
  KivoVideoReceiveStream(const KivoVideoReceiveStream&) = delete;
  KivoVideoReceiveStream& operator=(const KivoVideoReceiveStream&) = delete;
  ~KivoVideoReceiveStream();

  // Links webrtcbin's video src pad to a depayloader and the decoder (in the pad's pipeline).
  bool attach(GstElement* pipeline, GstPad* pad);
  // No frame reaches the track after this returns.
  void stop();
  // One access unit from the depayloader (Annex B); discont: something was lost before it.
  void onAccessUnit(const uint8_t* data, size_t length, int64_t timestampUs, bool discont = false);
  // An RTP packet on its way into the depayloader (its streaming thread): gaps mark the next
  // access unit damaged.
  void notePacket(uint16_t seq);
  // Key frames asked of the far end, access units left undecoded while waiting for one, and
  // packets missing in the far end's numbering.
  uint64_t keyFrameRequests() const { return keyFrameRequests_.load(); }
  uint64_t packetsMissing() const { return packetsMissing_.load(); }
  uint64_t accessUnitsWithoutKeyFrame() const { return accessUnitsWithoutKeyFrame_.load(); }
  static constexpr int64_t kKeyFrameRequestIntervalMs = 200;
  // Counters for the statistics: access units received, frames decoded, the last decoded size,
  // decode times.
  uint64_t accessUnits() const { return accessUnits_.load(); }
  uint64_t framesDecoded() const { return framesDecoded_.load(); }
  int32_t width() const { return width_.load(); }
  int32_t height() const { return height_.load(); }
  int64_t decodeMicroseconds() const { return decodeUs_.load(); }
  int64_t maxDecodeMicroseconds() const { return maxDecodeUs_.load(); }

 private:
  GstPad* decode(const uint8_t* data, size_t length, int64_t timestampUs, bool discont);
  GstPad* requestKeyFrame(int64_t nowMs);  // under mutex_
  void beginWaitLocked();

  std::mutex mutex_;
  KivoVideoSink* track_;
  std::unique_ptr<H264DecoderImpl> decoder_;
  bool stopped_ = false;
  GstPad* depaySink_ = nullptr;       // where key-frame requests go upstream (set by attach)
  bool waitingForKeyFrame_ = true;    // under mutex_
  int64_t lastKeyFrameRequestMs_ = -1;  // under mutex_
  uint64_t withoutKeyFrameAtWait_ = 0, requestsAtWait_ = 0;  // counters when the wait began (mutex_)
  std::atomic<uint64_t> keyFrameRequests_{0}, accessUnitsWithoutKeyFrame_{0}, packetsMissing_{0};
  std::atomic<int32_t> nextSeq_{-1};  // the next packet's number (-1: none yet)
  std::atomic<bool> gapSeen_{false};  // since the last access unit
  std::atomic<uint64_t> accessUnits_{0}, framesDecoded_{0};
  std::atomic<int32_t> width_{0}, height_{0};
  std::atomic<int64_t> decodeUs_{0}, maxDecodeUs_{0};
  int64_t lastDecodedTimestampUs_ = -1;  // under mutex_ (decoding runs under it)
};

}  // namespace kivo
