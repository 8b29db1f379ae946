// Start options of KIVOEngineKit::sharedEngineWithOption. Value type.
#pragma once

#include <string>

namespace kivo {

struct KIVOEngineKitOptions {
  std::string serviceName;
  std::string userId;
  std::string appKey;
  std::string deviceId;
  bool isExternalAudio = false;

  static KIVOEngineKitOptions defaultOptions() { return KIVOEngineKitOptions(); }
};

}  // namespace kivo
