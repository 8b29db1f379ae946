#include "kivo_envelope.h"

namespace kivo {

Json::Value KivoEnvelope::Make(const char* api, Json::Value data, const KivoUserInfo& user) {
  Json::Value envelope(Json::objectValue);
  envelope["api"] = api;
  envelope["data"] = std::move(data);
  envelope["serviceName"] = user.serviceName;
  envelope["sdkVersion"] = user.sdkVersion;
  return envelope;
}

Json::Value KivoEnvelope::UserInfo9(const KivoUserInfo& user) {
  Json::Value v(Json::objectValue);
  v["appkey"] = user.appkey;
  v["userId"] = user.userId;
  v["deviceId"] = user.deviceId;
  v["carriers"] = user.carriers;
  v["networkType"] = user.networkType;
  v["model"] = user.model;
  v["platform"] = user.platform;
  v["os"] = user.os;
  v["osVersion"] = user.osVersion;
  return v;
}

Json::Value KivoEnvelope::UserInfo3(const KivoUserInfo& user) {
  Json::Value v(Json::objectValue);
  v["appkey"] = user.appkey;
  v["userId"] = user.userId;
  v["deviceId"] = user.deviceId;
  return v;
}

std::string KivoEnvelope::Styled(const Json::Value& value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::StyledWriter writer;
  return writer.write(value);
#pragma GCC diagnostic pop
}

}  // namespace kivo
