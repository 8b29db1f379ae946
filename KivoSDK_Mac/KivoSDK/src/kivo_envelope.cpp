/*
 * Builds the JSON parts of outgoing signalling. Make wraps a request's data with api, serviceName
 * and sdkVersion. UserInfo9 and UserInfo3 copy fixed subsets of the user's fields, and
 * VideoLayoutList turns layout items into an array. Each builder returns a new value and keeps no
 * state.
 */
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

Json::Value KivoEnvelope::VideoLayoutList(const KivoVideoLayout& layout, const char* userIdKey) {
  Json::Value list(Json::arrayValue);
  for (const auto& item : layout.items) {
    Json::Value v(Json::objectValue);
    v["x"] = item.x;
    v["y"] = item.y;
    v["z"] = item.z;
    v["width"] = item.width;
    v["height"] = item.height;
    // The caller picks the key for the user id; joinChannel passes "uid".
    v[userIdKey] = item.uid;
    list.append(v);
  }
  return list;
}

std::string KivoEnvelope::Styled(const Json::Value& value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::StyledWriter writer;
  return writer.write(value);
#pragma GCC diagnostic pop
}

}  // namespace kivo
