// The main window's outputs: stream, recording and link-mic, with their
// encoders. Thread: UI thread for every method; the libobs signal handlers and
// media-library callbacks run on libobs threads, write only the atomic flags
// and post everything else to the UI loop while `alive` is set.
#pragma once

#include <obs.hpp>

#include <atomic>
#include <string>

class OBSBasic;

class BasicOutputHandler {
 public:
  explicit BasicOutputHandler(OBSBasic* main);
  virtual ~BasicOutputHandler();
  BasicOutputHandler(const BasicOutputHandler&) = delete;
  BasicOutputHandler& operator=(const BasicOutputHandler&) = delete;

  virtual bool StartStreaming(obs_service_t* service) = 0;
  virtual bool StartRecording() = 0;
  virtual void StopStreaming(bool force = false) = 0;
  virtual void StopRecording(bool force = false) = 0;
  virtual bool StreamingActive() const = 0;
  virtual bool RecordingActive() const = 0;
  virtual void Update() = 0;
  virtual void UseLowDelayConfig(bool lowDelay) = 0;
  bool StartLinkMicStreaming();
  void StopLinkMicStreaming();
  bool LinkMicActive() const;
  // Pictures and audio frames the link-mic callbacks received (all handlers).
  static uint64_t LinkMicVideoFrames();
  static uint64_t LinkMicAudioFrames();

  bool Active() const { return streamingOn || recordingOn || delayOn; }

  OBSBasic* main;
  std::atomic<bool> streamingOn{false};
  std::atomic<bool> recordingOn{false};
  std::atomic<bool> delayOn{false};
  // Cleared before the outputs are released: late callbacks then touch nothing.
  std::atomic<bool> alive{true};
  bool lowDelay = false;

  OBSOutputAutoRelease streamOutput;
  OBSOutputAutoRelease fileOutput;
  OBSOutputAutoRelease kivoOutput;

 protected:
  void ConnectSignals();
  void DisconnectSignals();
  // Sets the reconnect and delay settings of the profile on the stream output.
  void ApplyStreamOutputSettings();

 private:
  OBSSignal startRecording, stopRecording, startStreaming, stopStreaming, streamDelayStarting, streamDelayStopping;
};

BasicOutputHandler* CreateAdvancedOutputHandler(OBSBasic* main);

// Clamps a 1-based track number into 1..4, logging when it was outside.
int ClampTrackIndex(long long track, const char* key);
