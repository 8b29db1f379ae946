// The audio of the media engine: the send processor (engine lifetime, hooks included), and per
// peer connection its branches in the pipeline: encoded packets into the audio transceiver
// (appsrc, rtpopuspay 111 with the fixed SSRC), the microphone when the host does not push audio,
// and received RTP through the receive buffer to the playout (PulseAudio, else a null sink).
// Threads: attach and detach from the engine under its peer-connection lock; deliverExternal from
// the host's pushing thread; the received packets, the microphone and the sending switch on
// GStreamer's threads; the level and delay readers from any thread.
#pragma once

#include "kivo_audio_receive_buffer.h"
#include "kivo_audio_send_processor.h"
#include "kivo_media_controls.h"
#include "kivo_receive_delay_meter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

typedef struct _GstCaps GstCaps;
typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace kivo {

class KivoAudioPath {
 public:
  // The engine's media-process callback: the handler's onAudioFrameProcess.
  using ProcessRelay = std::function<void(int32_t type, int16_t* samples, int32_t samplesPerChannel,
                                          int32_t sampleRate, bool stereo)>;
  // What reaches the playout, 48 kHz stereo (the null sink's tap).
  using PlayoutTap = std::function<void(const int16_t* samples, size_t samplesPerChannel)>;

  struct Levels {
    int32_t rawRecord = 0;  // before suppression
    int32_t input = 0;      // after suppression
    int32_t output = 0;     // after decoding
  };

  KivoAudioPath(bool externalAudio, ProcessRelay relay);
  KivoAudioPath(const KivoAudioPath&) = delete;
  KivoAudioPath& operator=(const KivoAudioPath&) = delete;
  KivoAudioPath(KivoAudioPath&&) = delete;
  KivoAudioPath& operator=(KivoAudioPath&&) = delete;
  ~KivoAudioPath();

  KivoAudioSendProcessor& processor() { return processor_; }
  // The engine's callback for types 3, then 4 (the results are not used).
  void registerProcessing();

  // Adds the branches to a new peer connection's pipeline before it starts: the sending pad makes
  // the audio transceiver, with transceiverCaps as its codec preferences (true when it did).
  // Sending starts once ICE connects.
  bool attach(GstElement* pipeline, GstElement* webrtc, uint32_t ssrc, const KivoAudioSettings& settings,
              GstCaps* transceiverCaps);
  void detach();

  // The host's block (sample rate / 100 samples per channel); dropped silently while no audio is
  // negotiated or the engine records from the microphone.
  void deliverExternal(const void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                       uint32_t sampleRate, uint16_t delayMs);

  // The recording side: no devices and a successful start in external mode.
  int32_t recordingDeviceCount();
  int32_t startRecording();
  bool hasMicrophoneElement();

  int16_t playoutDelayMs();
  // Peaks since the reader's last take. Readers are independent: the statistics (kStatsReader)
  // take theirs every period without emptying another reader's.
  static constexpr int kDefaultReader = 0;
  static constexpr int kStatsReader = 1;
  Levels takeLevels(int reader = kDefaultReader);
  // Whether audio NACK was negotiated for the current peer connection: the receive buffer's
  // late-packet rule follows it (off until both descriptions agree).
  void setNackNegotiated(bool on);
  // The receive buffer of the current peer connection (null without one).
  std::shared_ptr<KivoAudioReceiveBuffer> receiveBuffer();
  // The far end's sound reaches the playout (and its tap) only while enabled; disabled, the
  // playout gets silence of the same length.
  void setPlayoutEnabled(bool enabled) { playoutEnabled_ = enabled; }
  bool playoutEnabled() const { return playoutEnabled_; }
  // Called once per peer connection on GStreamer's thread when the far end's audio arrives,
  // before its first packet is taken.
  void setRemoteAudioObserver(std::function<void()> observer);
  std::function<void()> remoteAudioObserver();
  // The receive side's delays over the period since the last take (0s without a peer
  // connection); the receive buffer's held audio counts to the jitter buffer.
  KivoReceiveDelayMeter::Delays takeReceiveDelays();
  void setPlayoutTapForTests(PlayoutTap tap);
  // Whether encoded audio goes out (ICE and DTLS connected), and a bounded wait for it.
  bool isSending();
  bool waitForSending(std::chrono::milliseconds timeout);
  void notifySendingChanged(bool sending);

  struct Shared;

 private:
  class Relay : public KivoMediaProcess {
   public:
    explicit Relay(ProcessRelay fn) : fn_(std::move(fn)) {}
    void Process(int32_t, int32_t type, int16_t* audio10ms, size_t length, int32_t samplingFreq,
                 bool isStereo) override {
      if (fn_) fn_(type, audio10ms, static_cast<int32_t>(length), samplingFreq, isStereo);
    }

   private:
    ProcessRelay fn_;
  };

  void addMicrophone(GstElement* pipeline);
  void addPlayout(GstElement* pipeline);

  const bool externalAudio_;
  Relay relay_;
  KivoAudioSendProcessor processor_;
  std::mutex mutex_;
  std::shared_ptr<Shared> shared_;  // the attached peer connection's branches
  std::mutex sendingMutex_;
  std::condition_variable sendingCond_;
  bool sending_ = false;  // guarded by sendingMutex_
  std::mutex tapMutex_;
  PlayoutTap tap_;
  std::atomic<bool> playoutEnabled_{true};
  std::mutex observerMutex_;
  std::function<void()> remoteAudioObserver_;
  // No device found (looked for once per engine).
  bool noMicrophone_ = false;
  bool noSpeaker_ = false;
  std::mutex levelsMutex_;
  Levels pendingLevels_[2];  // what each reader has not taken yet
};

}  // namespace kivo
