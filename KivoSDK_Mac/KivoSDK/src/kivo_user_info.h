// The local user's record, copied by the engine and every signalling manager. Value type.
#pragma once

#include <string>

namespace kivo {

struct KivoUserInfo {
  std::string appkey;
  std::string userId;
  std::string deviceId;
  std::string carriers;
  std::string model;
  std::string platform;
  std::string networkType;
  std::string os;
  std::string osVersion;
  std::string sdkVersion;
  std::string serviceName;
  bool externalAudio = false;
};

}  // namespace kivo
