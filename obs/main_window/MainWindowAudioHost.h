// The main window as host of the volume controls and the advanced audio
// window: installed while the main window exists.
// Thread: UI thread only.
#pragma once

#include "AudioWidgetsHost.h"

class OBSBasic;

class MainWindowAudioHost : public IAudioWidgetsHost {
 public:
  explicit MainWindowAudioHost(OBSBasic* main);
  ~MainWindowAudioHost() override;
  MainWindowAudioHost(const MainWindowAudioHost&) = delete;
  MainWindowAudioHost& operator=(const MainWindowAudioHost&) = delete;

  void AudioVolumeCallback(const std::string& sourceName, int level) override;
  void UpdateAudioStatus() override;
  void SaveProject() override;

 private:
  OBSBasic* main;
};
