// The video path inside one peer connection's pipeline.
// Send: local track frames → H264EncoderImpl → appsrc (byte-stream, access units) → rtph264pay →
// webrtcbin; a far end's PLI/FIR arrives at the payloader's sink as an upstream force-key-unit
// event and makes the next frame a key frame; a new picture size re-initialises the encoder.
// Receive: webrtcbin's video src pad → rtph264depay → appsink → H264DecoderImpl → remote track.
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
  int64_t firstTimestampUs_ = -1;
  uint64_t firstRunningTimeNs_ = 0;
  int64_t currentTimestampUs_ = 0;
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
  void onAccessUnit(const uint8_t* data, size_t length, int64_t timestampUs);

 private:
  std::mutex mutex_;
  KivoVideoSink* track_;
  std::unique_ptr<H264DecoderImpl> decoder_;
  bool stopped_ = false;
};

}  // namespace kivo
