// Builders of the signalling envelope shared by the channel, call and message managers.
// Stateless; any thread.
#pragma once

#include "kivo_channel_config.h"
#include "kivo_user_info.h"

#include <json/json.h>

#include <string>

namespace kivo {

class KivoEnvelope {
 public:
  KivoEnvelope() = delete;

  // {api, data, serviceName, sdkVersion}; sendMessage adds seqId.
  static Json::Value Make(const char* api, Json::Value data, const KivoUserInfo& user);
  // appkey, userId, deviceId, carriers, networkType, model, platform, os, osVersion.
  static Json::Value UserInfo9(const KivoUserInfo& user);
  // appkey, userId, deviceId.
  static Json::Value UserInfo3(const KivoUserInfo& user);
  // The layout's items {x, y, z, width, height, <userIdKey>: uid}, in order.
  static Json::Value VideoLayoutList(const KivoVideoLayout& layout, const char* userIdKey);
  // Three-space styled text of a value.
  static std::string Styled(const Json::Value& value);
};

}  // namespace kivo
