// Values shown in trace reports. defaultInstance() may be called from any
// thread; set the fields before reports are made (they are read under the
// instance's lock).
#pragma once

#include <mutex>
#include <optional>
#include <string>

class ZOLThreadTracerConfig {
 public:
  static ZOLThreadTracerConfig& defaultInstance();

  ZOLThreadTracerConfig(const ZOLThreadTracerConfig&) = delete;
  ZOLThreadTracerConfig& operator=(const ZOLThreadTracerConfig&) = delete;

  void setAppVersion(std::optional<std::string> version);
  std::optional<std::string> appVersion() const;
  // The host's identifier, short version and build version (the report's
  // "Identifier" and "Version" lines). Defaults: the program name, "???", "???".
  void setBundleIdentifier(std::string identifier);
  std::string bundleIdentifier() const;
  void setShortVersion(std::string version);
  std::string shortVersion() const;
  void setBuildVersion(std::string version);
  std::string buildVersion() const;

 private:
  ZOLThreadTracerConfig();
  mutable std::mutex mutex_;
  std::optional<std::string> appVersion_;
  std::string bundleIdentifier_;
  std::string shortVersion_ = "???";
  std::string buildVersion_ = "???";
};
