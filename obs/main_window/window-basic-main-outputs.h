// The main window's outputs: stream, recording and link-mic, with their
// encoders. Thread: UI thread for every method; the libobs signal handlers and
// media-library callbacks run on libobs threads, write only the atomic flags
// and reach the main window only through the callback gate, which the
// handler closes (waiting for callbacks in flight) before it is destroyed.
#pragma once

#include <obs.hpp>

#include <atomic>
#include <string>

#include "OutputCallbackGate.h"

class OBSBasic;

class BasicOutputHandler {
 public:
  explicit BasicOutputHandler(OBSBasic* main);
  virtual ~BasicOutputHandler();
  BasicOutputHandler(const BasicOutputHandler&) = delete;
  BasicOutputHandler& operator=(const BasicOutputHandler&) = delete;

  virtual bool StartStreaming(obs_service_t* service) = 0;
  virtual bool StartRecording() = 0;
  // Both handlers stop and test their stream and recording outputs alike.
  void StopStreaming(bool force = false) {
    streamStopAsked = !force;
    StopOutput(streamOutput, force);
  }
  void ForceStopStreaming() { StopStreaming(true); }
  void StopRecording(bool force = false) {
    recordStopAsked = !force;
    StopOutput(fileOutput, force);
  }
  // Waits, at most `limitMs`, until the stream and recording outputs asked
  // to stop (not forced) have ended. Until then they still send or write
  // what was encoded, and under load that runs seconds behind: pictures of
  // the scenes as they are while the output ends. So the scenes must not be
  // cleared before. Returns whether they ended in time.
  bool WaitForStoppingOutputs(int limitMs) const;
  bool StreamingActive() const { return streamOutput && obs_output_active(streamOutput); }
  bool RecordingActive() const { return fileOutput && obs_output_active(fileOutput); }
  virtual bool StartLinkMicStreaming() = 0;
  virtual void StopLinkMicStreaming() = 0;
  virtual bool LinkMicActive() const = 0;
  virtual void UseLowDelayConfig(bool lowDelay) = 0;
  virtual void Update() = 0;
  // Pictures and audio frames the link-mic callbacks received (all handlers).
  static uint64_t LinkMicVideoFrames();
  static uint64_t LinkMicAudioFrames();

  // The link-mic output never counts as active.
  bool Active() const { return streamingOn || recordingOn || delayOn; }

  // The main window that libobs-thread callbacks may reach; null once the
  // gate is closed. Process-wide: the media-library callbacks carry no data.
  static OutputCallbackGate<OBSBasic>& CallbackGate();
  // Closes the gate; called when the main window starts to go away.
  static void CloseCallbacks();

  OBSBasic* main;
  std::atomic<bool> streamingOn{false};
  std::atomic<bool> recordingOn{false};
  std::atomic<bool> delayOn{false};
  // A stop was asked for (not forced) since the output last started.
  std::atomic<bool> streamStopAsked{false};
  std::atomic<bool> recordStopAsked{false};
  bool lowDelay = false;

  OBSOutputAutoRelease streamOutput;
  OBSOutputAutoRelease fileOutput;
  OBSOutputAutoRelease kivoOutput;

 protected:
  static void StopOutput(obs_output_t* output, bool force) {
    if (!output) return;
    if (force)
      obs_output_force_stop(output);
    else
      obs_output_stop(output);
  }
  void ConnectStreamSignals();
  void ConnectRecordingSignals();
  void DisconnectSignals();
  // Closes the callback gate, disconnects the signals and force-stops running
  // outputs. Derived destructors call it before their encoders go.
  void Shutdown();
  // Registers the media library's stream and link-mic callbacks.
  void RegisterMediaCallbacks();
  // Sets the profile's reconnect and delay settings on the stream output.
  void ApplyStreamOutputSettings();
  // Asks for a recording folder; shows the bad-path message when it is not
  // a folder.
  bool CheckRecordingFolder(const char* folder) const;
  // Loads a profile JSON file; null when missing or unreadable.
  OBSData LoadProfileJson(const char* name) const;

 private:
  OBSSignal startRecording, stopRecording, startStreaming, stopStreaming, streamDelayStarting, streamDelayStopping;
};

BasicOutputHandler* CreateAdvancedOutputHandler(OBSBasic* main);
BasicOutputHandler* CreateSimpleOutputHandler(OBSBasic* main);

// Clamps a 1-based track number into 1..4, logging when it was outside.
int ClampTrackIndex(long long track, const char* key);

// Makes sure `encoder` is an AAC encoder for `bitrate`: keeps it when the
// encoder id for that bitrate is unchanged, else creates one (named `name`,
// mixer `mixerIndex`). False (encoder dropped, id cleared) when no encoder
// serves the bitrate or creation failed.
bool EnsureAacEncoder(OBSEncoderAutoRelease& encoder, std::string& id, int bitrate, const char* name,
                      size_t mixerIndex);
