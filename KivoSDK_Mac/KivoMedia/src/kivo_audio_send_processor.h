// The recording path of the voice side: 10-ms blocks (the host's or the microphone's) are
// resampled to 48 kHz stereo, shown to the before-processing hook (type 4), noise-suppressed,
// shown to the after-processing hook (type 3) and encoded as 20-ms Opus packets.
// Threads: deliverRecordedAudio from one pushing thread at a time (the host's or the
// microphone's streaming thread); the hook setter, the noise-suppression level, the packet sink
// and the level readers from any thread. The hooks run on the pushing thread under the callback
// lock, so a registration waits for a hook call in progress.
#pragma once

#include "kivo_media_controls.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kivo {

// The media-process callback: samples writable in place; channel is always -1.
class KivoMediaProcess {
 public:
  virtual void Process(int32_t channel, int32_t type, int16_t* audio10ms, size_t length, int32_t samplingFreq,
                       bool isStereo) = 0;

 protected:
  ~KivoMediaProcess() = default;
};

class KivoAudioSendProcessor : public KivoAudioProcessorControl {
 public:
  static constexpr int kRate = 48000;
  static constexpr int kChannels = 2;
  static constexpr int kBlockSamples = kRate / 100;  // per channel
  static constexpr int kPacketSamples = kRate / 50;  // 20-ms Opus frames

  // Noise-suppression strengths of the software suppression.
  enum class NsMode { kLow = 0, kModerate = 1, kHigh = 2, kVeryHigh = 3 };

  // One encoded 20-ms packet.
  using PacketSink = std::function<void(const uint8_t* data, size_t size)>;

  KivoAudioSendProcessor();
  KivoAudioSendProcessor(const KivoAudioSendProcessor&) = delete;
  KivoAudioSendProcessor& operator=(const KivoAudioSendProcessor&) = delete;
  KivoAudioSendProcessor(KivoAudioSendProcessor&&) = delete;
  KivoAudioSendProcessor& operator=(KivoAudioSendProcessor&&) = delete;
  ~KivoAudioSendProcessor();

  // Types 4 (before processing) and 3 (after processing) replace their hook; any other type or a
  // missing callback changes nothing. The result is false in every case.
  bool registerExternalMediaProcessing(KivoMediaProcess* callback, int32_t type);

  // Muted, every packet encoded from then on carries silence (the hooks and levels still see the
  // recorded sound).
  void setMuted(bool muted) { muted_ = muted; }
  bool muted() const { return muted_; }

  // Where encoded packets go; none drops them (no negotiated audio).
  void setPacketSink(PacketSink sink);
  bool hasPacketSink();

  // One recorded block of interleaved signed 16-bit samples (samples per channel). Returns 0,
  // -1 when the block cannot be read (no data, no channels or more than two, no rate).
  int32_t deliverRecordedAudio(const void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                               uint32_t sampleRate, uint32_t totalDelayMs);

  // 0..6 choose the software suppression (0 keeps the mode, 1 moderate, 2 high, 3 low,
  // 4 moderate, 5 high, 6 very high); other levels ask for built-in suppression, which this
  // platform does not have (false).
  bool setNoiseSuppression(int32_t level);
  void setNoiseSuppressionLevel(int32_t level) override { setNoiseSuppression(level); }
  bool noiseSuppressionEnabled();
  NsMode noiseSuppressionMode();

  // The delay the last block handed to the processing.
  int32_t streamDelayMs();

  // Peak absolute sample (0..32767) since the last call: before and after suppression.
  int32_t takeRawLevel();
  int32_t takeInputLevel();

 private:
  struct State;
  void processBlock(int16_t* block, uint32_t totalDelayMs);

  std::mutex callbackMutex_;
  KivoMediaProcess* beforeProcessing_ = nullptr;  // type 4
  KivoMediaProcess* afterProcessing_ = nullptr;   // type 3

  std::atomic<bool> muted_{false};
  std::mutex sinkMutex_;
  PacketSink sink_;

  std::mutex processMutex_;  // the resampler, suppression, encoder and their buffers
  std::unique_ptr<State> state_;

  std::mutex levelMutex_;
  int32_t rawLevel_ = 0;
  int32_t inputLevel_ = 0;
};

}  // namespace kivo
