// One member of a channel, as handed to onChannelUserList (keyed by the member's user id). Value type.
#pragma once

#include <string>

namespace kivo {

struct KivoEngineKitUserInfo {
  std::string appId;
  std::string deviceId;
  std::string networkType;
  std::string systemVersion;
  std::string osVersion;
};

}  // namespace kivo
