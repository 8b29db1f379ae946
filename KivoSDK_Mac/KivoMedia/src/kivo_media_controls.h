// The narrow interfaces through which the media engine applies its ICE-connected settings to the
// audio processor and the send bitrate controller, and the audio settings record the audio and
// FlexFEC components read. Threads: the engine calls the controls on its "worker_thread" only.
#pragma once

#include <array>
#include <cstdint>

namespace kivo {

class KivoAudioProcessorControl {
 public:
  virtual void setNoiseSuppressionLevel(int32_t level) = 0;

 protected:
  ~KivoAudioProcessorControl() = default;
};

struct KivoBweThresholds {
  int32_t networkGood = 5;
  int32_t networkBad = 26;
  float speedUpRate = 1.08f;
  float speedDownRate = 1.0f;
};

class KivoBitrateControl {
 public:
  virtual void setSendVideoBitrate(int32_t start, int32_t min, int32_t max) = 0;
  virtual void setSendSideBweConfig(bool gccS, const int64_t* gccRtt, const float* gccLoss,
                                    KivoBweThresholds thresholds) = 0;

 protected:
  ~KivoBitrateControl() = default;
};

// Captured by createPeerConnection; defaults as before any configuration.
struct KivoAudioSettings {
  bool enableAudioNack = false;
  bool enableAudioFlexfec = false;
  int32_t audioFlexfecRate = 100;
  int32_t audioFlexfecMaxFrames = 4;
  bool audioFlexfecMode = false;
};

}  // namespace kivo
