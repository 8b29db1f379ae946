// Plays the main window for the audio widgets: records what they ask of it.
#pragma once

#include "AudioWidgetsHost.h"
#include "WidgetsHost.h"

#include <functional>
#include <utility>
#include <string>
#include <vector>

// For its whole lifetime it is registered as both the audio-widgets host and the widgets host,
// until the destructor clears both. Each call is recorded in the public counters and lists for
// tests to check.
class FakeAudioHost : public IAudioWidgetsHost, public IWidgetsHost {
 public:
  FakeAudioHost() {
    SetAudioWidgetsHost(this);
    SetWidgetsHost(this);
  }
  ~FakeAudioHost() override {
    SetAudioWidgetsHost(nullptr);
    SetWidgetsHost(nullptr);
  }
  FakeAudioHost(const FakeAudioHost&) = delete;
  FakeAudioHost& operator=(const FakeAudioHost&) = delete;

  void AudioVolumeCallback(const std::string& name, int level) override {
    levels.emplace_back(name, level);
  }
  void UpdateAudioStatus() override { ++audioStatusUpdates; }
  void SaveProject() override { ++saves; }

  // Returns the key prefixed with "T:", so a test can match the key directly, e.g.
  // "T:Basic.AdvAudio".
  QString GetString(const char* key) const override { return QString("T:") + key; }
  // Counts the call and runs the test's hook, if one is set. It returns null, so no filter is
  // installed.
  QObject* CreateShortcutFilter() const override {
    ++filtersCreated;
    if (onCreateShortcutFilter)
      onCreateShortcutFilter();
    return nullptr;
  }
  // No sample rate is given by the main window.
  std::optional<int> MainWindowSampleRate() const override { return std::nullopt; }

  std::vector<std::pair<std::string, int>> levels;
  int audioStatusUpdates = 0;
  int saves = 0;
  // Mutable because CreateShortcutFilter, which increments it, is const.
  mutable int filtersCreated = 0;
  // Runs inside a window's construction, where it installs the filter.
  std::function<void()> onCreateShortcutFilter;
};
