/*
 * Holds the app identity strings shown in reports; every accessor copies the value under mutex_.
 */
#include "ZOLThreadTraceMac/ZOLThreadTracerConfig.h"

#include <errno.h>

ZOLThreadTracerConfig::ZOLThreadTracerConfig()
    : bundleIdentifier_(program_invocation_short_name ? program_invocation_short_name : "???") {}

ZOLThreadTracerConfig& ZOLThreadTracerConfig::defaultInstance() {
  static ZOLThreadTracerConfig* instance = new ZOLThreadTracerConfig();  // made once, thread-safe
  return *instance;
}

void ZOLThreadTracerConfig::setAppVersion(std::optional<std::string> version) {
  std::lock_guard<std::mutex> lock(mutex_);
  appVersion_ = std::move(version);
}
std::optional<std::string> ZOLThreadTracerConfig::appVersion() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return appVersion_;
}
void ZOLThreadTracerConfig::setBundleIdentifier(std::string identifier) {
  std::lock_guard<std::mutex> lock(mutex_);
  bundleIdentifier_ = std::move(identifier);
}
std::string ZOLThreadTracerConfig::bundleIdentifier() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bundleIdentifier_;
}
void ZOLThreadTracerConfig::setShortVersion(std::string version) {
  std::lock_guard<std::mutex> lock(mutex_);
  shortVersion_ = std::move(version);
}
std::string ZOLThreadTracerConfig::shortVersion() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shortVersion_;
}
void ZOLThreadTracerConfig::setBuildVersion(std::string version) {
  std::lock_guard<std::mutex> lock(mutex_);
  buildVersion_ = std::move(version);
}
std::string ZOLThreadTracerConfig::buildVersion() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return buildVersion_;
}
