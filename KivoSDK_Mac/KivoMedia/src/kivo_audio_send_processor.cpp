/*
 * Turns pushed recorded PCM into encoded Opus packets. deliverRecordedAudio checks each block,
 * brings it to 48 kHz stereo (as it is, or through a cached swresample context) and cuts the
 * stream into 10-ms blocks. processBlock runs each block through the before hook, WebRTC noise
 * suppression, the peak meters and the after hook, then gathers two blocks into one 20-ms Opus
 * packet for the sink. The resampler, suppressor, encoder and their buffers live in State under
 * processMutex_. The callback, level and sink locks are only taken while processMutex_ is held.
 */
#include "kivo_audio_send_processor.h"

#include "kivo_log.h"

#include <opus/opus.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kivo {

namespace {

// Each sample is widened to 32 bits so that -32768 gives 32768, which the final clamp turns into
// 32767; an empty range gives 0.
int32_t Peak(const int16_t* samples, size_t count) {
  int32_t peak = 0;
  for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int32_t>(samples[i])));
  return std::min(peak, 32767);
}

webrtc::NoiseSuppression::Level ApmLevel(KivoAudioSendProcessor::NsMode mode) {
  switch (mode) {
    case KivoAudioSendProcessor::NsMode::kLow: return webrtc::NoiseSuppression::kLow;
    case KivoAudioSendProcessor::NsMode::kModerate: return webrtc::NoiseSuppression::kModerate;
    case KivoAudioSendProcessor::NsMode::kHigh: return webrtc::NoiseSuppression::kHigh;
    case KivoAudioSendProcessor::NsMode::kVeryHigh: return webrtc::NoiseSuppression::kVeryHigh;
  }
  // Reached only for a value outside the four enumerators; falls back to moderate, the start-up
  // strength.
  return webrtc::NoiseSuppression::kModerate;
}

}  // namespace

// Everything the recording path reuses from block to block, hidden behind the header and guarded
// by processMutex_; its destructor frees the resampler and the encoder.
struct KivoAudioSendProcessor::State {
  SwrContext* swr = nullptr;
  // The input rate and channel count swr was built for; a block in another format rebuilds it.
  uint32_t swrRate = 0;
  uint32_t swrChannels = 0;
  std::vector<int16_t> resampled;  // 48 kHz stereo waiting for a whole block
  // Resampler output for one call, resized each time before swr_convert writes into it.
  std::vector<int16_t> scratch;
  std::unique_ptr<webrtc::AudioProcessing> apm;
  // Reused for every block: UpdateFrame copies the block in and ProcessStream leaves the
  // suppressed samples in data_.
  webrtc::AudioFrame frame;
  bool nsEnabled = true;
  NsMode nsMode = NsMode::kModerate;
  int32_t streamDelayMs = 0;
  OpusEncoder* encoder = nullptr;
  std::vector<int16_t> pending;  // processed samples waiting for a whole Opus frame
  // Output buffer for opus_encode; its size, 4000 bytes from the constructor, is the most one
  // packet may take.
  std::vector<uint8_t> packet;

  ~State() {
    if (swr) swr_free(&swr);
    if (encoder) opus_encoder_destroy(encoder);
  }
};

KivoAudioSendProcessor::KivoAudioSendProcessor() : state_(std::make_unique<State>()) {
  // If creation fails, apm stays null and blocks pass through without suppression.
  state_->apm.reset(webrtc::AudioProcessing::Create());
  // The voice engine's start-up options: software suppression on, moderate.
  if (state_->apm) {
    state_->apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kModerate);
    state_->apm->noise_suppression()->Enable(true);
  }
  int error = 0;
  state_->encoder = opus_encoder_create(kRate, kChannels, OPUS_APPLICATION_VOIP, &error);
  // On failure the encoder is null; processBlock still runs the hooks and meters, but no packet is
  // encoded or sent.
  if (!state_->encoder || error != OPUS_OK) {
    KLOGE("KivoAudioSendProcessor opus encoder not created: %d", error);
    state_->encoder = nullptr;
  }
  state_->packet.resize(4000);
}

KivoAudioSendProcessor::~KivoAudioSendProcessor() = default;

bool KivoAudioSendProcessor::registerExternalMediaProcessing(KivoMediaProcess* callback, int32_t type) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (!callback) return false;
  if (type == 4) {
    beforeProcessing_ = callback;
  } else if (type == 3) {
    afterProcessing_ = callback;
  }
  return false;
}

void KivoAudioSendProcessor::setPacketSink(PacketSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex_);
  sink_ = std::move(sink);
}

bool KivoAudioSendProcessor::hasPacketSink() {
  std::lock_guard<std::mutex> lock(sinkMutex_);
  return static_cast<bool>(sink_);
}

int32_t KivoAudioSendProcessor::deliverRecordedAudio(const void* data, uint32_t samples, uint32_t bytesPerSample,
                                                     uint32_t channels, uint32_t sampleRate, uint32_t totalDelayMs) {
  (void)bytesPerSample;  // interleaved 16-bit samples whatever the caller counts per sample
  // Accepts only mono or stereo, rates from 8 to 192 kHz and blocks of at most one second (samples
  // not above sampleRate).
  if (!data || samples == 0 || channels == 0 || channels > 2 || sampleRate < 8000 || sampleRate > 192000 ||
      samples > sampleRate) {
    return -1;
  }
  std::lock_guard<std::mutex> lock(processMutex_);
  State& s = *state_;
  const auto* in = static_cast<const int16_t*>(data);
  // Input already at 48 kHz stereo is appended as it is, without the resampler.
  if (sampleRate == static_cast<uint32_t>(kRate) && channels == static_cast<uint32_t>(kChannels)) {
    s.resampled.insert(s.resampled.end(), in, in + samples * channels);
  } else {
    // The context is kept between calls so its filter history carries over; a change of rate or
    // channels frees it and builds a new one, dropping any samples it still held.
    if (!s.swr || s.swrRate != sampleRate || s.swrChannels != channels) {
      if (s.swr) swr_free(&s.swr);
      AVChannelLayout inLayout, outLayout;
      av_channel_layout_default(&inLayout, static_cast<int>(channels));
      av_channel_layout_default(&outLayout, kChannels);
      if (swr_alloc_set_opts2(&s.swr, &outLayout, AV_SAMPLE_FMT_S16, kRate, &inLayout, AV_SAMPLE_FMT_S16,
                              static_cast<int>(sampleRate), 0, nullptr) < 0 ||
          swr_init(s.swr) < 0) {
        // On failure swr is null, so the next block retries creation.
        if (s.swr) swr_free(&s.swr);
        KLOGE("KivoAudioSendProcessor resampler from %u Hz, %u channels not created", sampleRate, channels);
        return -1;
      }
      s.swrRate = sampleRate;
      s.swrChannels = channels;
    }
    // Upper bound on output frames per channel for this input plus what the context still buffers;
    // scratch gets one spare frame on top. Example: 441 frames at 44.1 kHz give about 480 frames
    // at 48 kHz, fewer on the first call while the filter fills.
    const int room = swr_get_out_samples(s.swr, static_cast<int>(samples));
    s.scratch.resize(static_cast<size_t>(std::max(room, 0)) * kChannels + kChannels);
    uint8_t* out = reinterpret_cast<uint8_t*>(s.scratch.data());
    const uint8_t* inPlane = reinterpret_cast<const uint8_t*>(in);
    const int got = swr_convert(s.swr, &out, room, &inPlane, static_cast<int>(samples));
    if (got < 0) return -1;
    // got counts frames per channel, so got * kChannels interleaved values are appended.
    s.resampled.insert(s.resampled.end(), s.scratch.begin(), s.scratch.begin() + got * kChannels);
  }
  const size_t blockValues = static_cast<size_t>(kBlockSamples) * kChannels;
  size_t offset = 0;
  // Each pass takes one 480-frame block (960 values); a tail shorter than a block stays for the
  // next call, and the consumed part is erased once after the loop rather than per block.
  while (s.resampled.size() - offset >= blockValues) {
    processBlock(s.resampled.data() + offset, totalDelayMs);
    offset += blockValues;
  }
  s.resampled.erase(s.resampled.begin(), s.resampled.begin() + offset);
  return 0;
}

// Under processMutex_.
void KivoAudioSendProcessor::processBlock(int16_t* block, uint32_t totalDelayMs) {
  State& s = *state_;
  const size_t values = static_cast<size_t>(kBlockSamples) * kChannels;
  // The raw peak is taken before the before-processing hook can change the samples.
  const int32_t raw = Peak(block, values);
  {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    // The hook may rewrite the block in place; what it leaves is what suppression sees.
    if (beforeProcessing_) beforeProcessing_->Process(-1, 4, block, kBlockSamples, kRate, true);
  }
  s.streamDelayMs = static_cast<int32_t>(totalDelayMs);
  if (s.apm) {
    s.frame.UpdateFrame(0, 0, block, kBlockSamples, kRate, webrtc::AudioFrame::kNormalSpeech,
                        webrtc::AudioFrame::kVadUnknown, kChannels);
    s.apm->set_stream_delay_ms(s.streamDelayMs);
    // If ProcessStream fails, the block keeps its unsuppressed samples.
    if (s.apm->ProcessStream(&s.frame) == webrtc::AudioProcessing::kNoError)
      std::memcpy(block, s.frame.data_, values * sizeof(int16_t));
  }
  // Measured after suppression but before the after-processing hook.
  const int32_t input = Peak(block, values);
  {
    std::lock_guard<std::mutex> lock(levelMutex_);
    // Levels keep the maximum since the last take call, so a reader polling less often than once
    // per block still sees the loudest block.
    rawLevel_ = std::max(rawLevel_, raw);
    inputLevel_ = std::max(inputLevel_, input);
  }
  {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (afterProcessing_) afterProcessing_->Process(-1, 3, block, kBlockSamples, kRate, true);
  }
  s.pending.insert(s.pending.end(), block, block + values);
  const size_t packetValues = static_cast<size_t>(kPacketSamples) * kChannels;
  // Two 960-value blocks fill one 1920-value packet, so a packet is encoded on every second block
  // and pending never holds more than one packet.
  if (s.pending.size() < packetValues) return;
  // Muting zeroes only what goes to the encoder; the hooks and meters have already seen the real
  // samples.
  if (muted_) std::fill(s.pending.begin(), s.pending.begin() + static_cast<ptrdiff_t>(packetValues), int16_t(0));
  if (s.encoder) {
    const opus_int32 bytes = opus_encode(s.encoder, s.pending.data(), kPacketSamples, s.packet.data(),
                                         static_cast<opus_int32>(s.packet.size()));
    if (bytes > 0) {
      std::lock_guard<std::mutex> lock(sinkMutex_);
      // The sink runs under sinkMutex_ and processMutex_, so setPacketSink waits for a delivery in
      // progress, and the sink must not call setPacketSink or hasPacketSink itself.
      if (sink_) sink_(s.packet.data(), static_cast<size_t>(bytes));
    }
  }
  // The packet's samples leave pending whether or not encoding happened or succeeded, so a missing
  // encoder does not make pending grow.
  s.pending.erase(s.pending.begin(), s.pending.begin() + packetValues);
}

bool KivoAudioSendProcessor::setNoiseSuppression(int32_t level) {
  KLOGI("WebRtcVoiceEngine::setNoiseSuppressionLevel, %d", level);
  // The unsigned cast turns negative levels into large values: -1 becomes 4294967295 and is
  // refused along with 7 and above.
  if (static_cast<uint32_t>(level) > 6u) {
    // No platform suppression on this system: the wish for it is refused.
    KLOGI("built-in NS is not supported");
    return false;
  }
  std::lock_guard<std::mutex> lock(processMutex_);
  State& s = *state_;
  switch (level) {
    // Level 0 keeps the current strength but still turns suppression on below.
    case 0: break;
    case 1: s.nsMode = NsMode::kModerate; break;
    case 2: s.nsMode = NsMode::kHigh; break;
    case 3: s.nsMode = NsMode::kLow; break;
    case 4: s.nsMode = NsMode::kModerate; break;
    case 5: s.nsMode = NsMode::kHigh; break;
    case 6: s.nsMode = NsMode::kVeryHigh; break;
  }
  // Every accepted level enables suppression; nothing here turns it off.
  s.nsEnabled = true;
  if (s.apm) {
    s.apm->noise_suppression()->set_level(ApmLevel(s.nsMode));
    s.apm->noise_suppression()->Enable(true);
  }
  return true;
}

bool KivoAudioSendProcessor::noiseSuppressionEnabled() {
  std::lock_guard<std::mutex> lock(processMutex_);
  // True only when the flag is set, a suppressor exists and it reports itself enabled.
  return state_->nsEnabled && state_->apm && state_->apm->noise_suppression()->is_enabled();
}

KivoAudioSendProcessor::NsMode KivoAudioSendProcessor::noiseSuppressionMode() {
  std::lock_guard<std::mutex> lock(processMutex_);
  return state_->nsMode;
}

int32_t KivoAudioSendProcessor::streamDelayMs() {
  std::lock_guard<std::mutex> lock(processMutex_);
  // The delay processBlock stored last; 0 until a first block is processed.
  return state_->streamDelayMs;
}

int32_t KivoAudioSendProcessor::takeRawLevel() {
  std::lock_guard<std::mutex> lock(levelMutex_);
  const int32_t level = rawLevel_;
  // Reading resets the peak to 0, so each peak is reported to only one caller.
  rawLevel_ = 0;
  return level;
}

int32_t KivoAudioSendProcessor::takeInputLevel() {
  std::lock_guard<std::mutex> lock(levelMutex_);
  const int32_t level = inputLevel_;
  inputLevel_ = 0;
  return level;
}

}  // namespace kivo
