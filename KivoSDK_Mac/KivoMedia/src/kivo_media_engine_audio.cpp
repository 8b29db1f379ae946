// The media engine's side of the audio path: creation with the engine, one attachment per peer
// connection, the host's blocks and the media-process callback.
#include "kivo_audio_path.h"
#include "kivo_media_engine_impl.h"

namespace kivo {

void KivoMediaEngineImpl::createAudioPath(bool externalAudio) {
  if (!audio_) {
    audio_ = std::make_unique<KivoAudioPath>(
        externalAudio, [this](int32_t type, int16_t* samples, int32_t samplesPerChannel, int32_t sampleRate,
                              bool stereo) {
          // Process: the recorded block goes to the handler; the channel number stays behind.
          if (type != 3 && type != 4) return;
          if (KivoMediaEngineHandler* h = handler()) h->onAudioFrameProcess(type, samples, samplesPerChannel,
                                                                             sampleRate, stereo);
        });
  }
  std::lock_guard<std::mutex> c(controlsMutex_);
  if (!audioProcessor_) audioProcessor_ = &audio_->processor();
}

bool KivoMediaEngineImpl::attachAudioPath(GstElement* pipeline, GstElement* webrtc, const KivoAudioSettings& settings,
                                          GstCaps* caps) {
  if (!audio_) return false;
  const bool made = audio_->attach(pipeline, webrtc, audioSsrc_, settings, caps);
  audio_->registerProcessing();
  return made;
}

void KivoMediaEngineImpl::detachAudioPath() {
  if (audio_) audio_->detach();
}

KivoAudioPath* KivoMediaEngineImpl::audioPath() { return audio_.get(); }

void KivoMediaEngineImpl::sendFakeAudioFrame(const void* data, uint32_t samples, uint32_t bytesPerSample,
                                             uint32_t channels, uint32_t samplesPerSec, uint16_t delayMS) {
  if (audio_) audio_->deliverExternal(data, samples, bytesPerSample, channels, samplesPerSec, delayMS);
}

}  // namespace kivo
