// The media engine's side of the audio path: creation with the engine, one attachment per peer
// connection, the host's blocks and the media-process callback.
#include "kivo_audio_path.h"
#include "kivo_media_engine_impl.h"
#include "kivo_flexfec_sdp.h"
#include "kivo_log.h"

#include <gst/gst.h>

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
    audio_->setRemoteAudioObserver([this] { addRemoteAudioTrack(); });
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

// Audio NACK is on for the receive stream once both sides agree: this side's description gives
// opus "nack" (only with enable_audio_nack) and so does the far end's. This side's setting alone
// does not turn the late-packet rule on.
void KivoMediaEngineImpl::noteAudioNack(bool local, bool present) {
  std::lock_guard<std::recursive_mutex> lock(pcMutex_);
  (local ? localAudioNack_ : remoteAudioNack_) = present ? 1 : 0;
  if (localAudioNack_ < 0 || remoteAudioNack_ < 0 || !audio_) return;
  const bool on = audioSettings().enableAudioNack && localAudioNack_ == 1 && remoteAudioNack_ == 1;
  KLOGI("[KivoMediaEngine] audio nack local:%d remote:%d negotiated:%d", localAudioNack_, remoteAudioNack_,
        on ? 1 : 0);
  audio_->setNackNegotiated(on);
}

void KivoMediaEngineImpl::attachAudioFlexfec(GstElement* pipeline, GstElement* webrtc,
                                             const KivoAudioSettings& settings) {
  // The peer connection's settings hold for every stream of its life.
  auto flexfec = std::make_shared<KivoAudioFlexfec>(settings);
  flexfec->setLocalFlexfecSsrc(KivoRandomSsrcExcept({audioSsrc_, videoSsrc_}));
  if (GstElement* pay = gst_bin_get_by_name(GST_BIN(pipeline), "kivo-audio-pay")) {
    GstPad* src = gst_element_get_static_pad(pay, "src");
    flexfec->attachSend(src);
    if (src) gst_object_unref(src);
    gst_object_unref(pay);
  }
  flexfec->attachReceive(webrtc);
  remoteOfferHasFlexfec_ = false;
  std::lock_guard<std::mutex> lock(flexfecMutex_);
  flexfec_ = flexfec;
}

void KivoMediaEngineImpl::detachAudioFlexfec() {
  std::shared_ptr<KivoAudioFlexfec> flexfec;
  {
    std::lock_guard<std::mutex> lock(flexfecMutex_);
    flexfec.swap(flexfec_);
  }
  if (flexfec) flexfec->detach();
}

std::shared_ptr<KivoAudioFlexfec> KivoMediaEngineImpl::audioFlexfec() const {
  std::lock_guard<std::mutex> lock(flexfecMutex_);
  return flexfec_;
}

std::shared_ptr<KivoAudioFlexfec> KivoMediaEngineImpl::audioFlexfecForTests() const { return audioFlexfec(); }

KivoAudioFlexfecSsrcs KivoMediaEngineImpl::audioFlexfecSsrcs() const {
  const auto flexfec = audioFlexfec();
  return flexfec ? flexfec->ssrcs() : KivoAudioFlexfecSsrcs{};
}

void KivoMediaEngineImpl::sendFakeAudioFrame(const void* data, uint32_t samples, uint32_t bytesPerSample,
                                             uint32_t channels, uint32_t samplesPerSec, uint16_t delayMS) {
  if (audio_) audio_->deliverExternal(data, samples, bytesPerSample, channels, samplesPerSec, delayMS);
}

}  // namespace kivo
