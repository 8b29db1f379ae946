// What the volume controls and the advanced audio window need of the main
// window. The studio's main window installs itself with SetAudioWidgetsHost
// while it exists; without a host every call is skipped.
// Thread: UI thread only.
#pragma once

#include <string>

class IAudioWidgetsHost {
 public:
  virtual ~IAudioWidgetsHost() = default;

  // A level (0..100) of the named source for the microphone level displays.
  virtual void AudioVolumeCallback(const std::string& sourceName, int level) = 0;
  // Re-reads which audio sources are muted (level bar, audio button).
  virtual void UpdateAudioStatus() = 0;
  // Schedules a deferred save of the scene collection.
  virtual void SaveProject() = 0;
};

// The main window's host, or nullptr while there is no main window.
IAudioWidgetsHost* AudioWidgetsHost();
void SetAudioWidgetsHost(IAudioWidgetsHost* host);
