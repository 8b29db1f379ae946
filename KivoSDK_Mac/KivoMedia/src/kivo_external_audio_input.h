// Where host audio blocks go: the external audio input that the audio path implements. The
// media engine hands each block of sendFakeAudioFrame to it. Threads: the host's threads.
#pragma once

#include <cstdint>

namespace kivo {

class KivoExternalAudioInput {
 public:
  virtual void DeliverExternalRecordedAudio(const void* data, uint32_t samples, uint32_t bytesPerSample,
                                            uint32_t channels, uint32_t samplesPerSec, uint16_t delayMS) = 0;

 protected:
  ~KivoExternalAudioInput() = default;
};

}  // namespace kivo
