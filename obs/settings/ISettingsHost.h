// What the settings window needs of the studio: the main window's profile
// configuration, video reset, audio devices, project save and streaming
// service, and the application's global configuration, locale, theme and
// audio capture types. The main window
// (OBSBasic) implements it; tests implement it over real libobs.
// Thread: UI thread.
#pragma once

#include <obs.h>
#include <util/config-file.h>

#include <string>

class ISettingsHost {
 public:
  // The current profile's basic.ini, open for the host's whole life.
  virtual config_t* Config() const = 0;
  // Resets libobs video from the profile's Video keys; 0 on success.
  virtual int ResetVideo() = 0;
  // Queues the deferred save of the scene collection.
  virtual void SaveProject() = 0;
  // The streaming service (created as "rtmp_custom" when there is none).
  virtual obs_service_t* GetService() = 0;
  // Makes `service` the streaming service (own reference); null is ignored.
  virtual void SetService(obs_service_t* service) = 0;
  // Writes the streaming service to the profile's service.json.
  virtual void SaveService() = 0;
  virtual bool StreamingActive() const = 0;
  // The whole path of `file` in the current profile's folder, of any length;
  // empty when it cannot be made.
  virtual std::string ProfileFilePath(const char* file) const = 0;
  // Rebuilds or updates the outputs from the profile's saved Output keys.
  virtual void ResetOutputs() = 0;
  // Binds global audio channel `channel` to a capture source of type
  // `sourceId` on `deviceId` named `deviceDesc`: an unchanged device keeps its
  // source, "disabled" (or none) clears the channel.
  virtual void ResetAudioDevice(const char* sourceId, const char* deviceId, const char* deviceDesc,
                                int channel) = 0;

  // The application's global.ini.
  virtual config_t* SettingsGlobalConfig() const = 0;
  // The locale code the studio started with.
  virtual std::string CurrentLocale() const = 0;
  // The name of the theme applied last.
  virtual std::string CurrentTheme() const = 0;
  // Applies a theme by name (OBSApp::SetTheme with an empty path).
  virtual bool ApplyTheme(const std::string& name) = 0;
  // The microphone and desktop-audio capture types (OBSApp's).
  virtual const char* InputAudioSource() const = 0;
  virtual const char* OutputAudioSource() const = 0;

 protected:
  ~ISettingsHost() = default;
};
