/*
 * Parses notification 13 with rapidjson, filling the record member by member and returning what
 * has been filled so far once the root or `users` has the wrong shape.
 */
#include "LinkMicNotices.h"

#include <rapidjson/document.h>

namespace linkmic {
namespace {

// A string member as text (NULs inside kept); empty for any other value.
std::string Text(const rapidjson::Value& object, const char* key) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::string();
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

}  // namespace

SetReqLinkMicData ReadReqLinkMic(const std::string& payload) {
  SetReqLinkMicData data;
  rapidjson::Document doc;
  doc.Parse(payload.c_str(), payload.size());
  if (doc.HasParseError() || !doc.IsObject()) return data;
  data.cid = Text(doc, "cid");
  data.uuid = Text(doc, "uuid");
  auto users = doc.FindMember("users");
  // When `users` is missing or not an array, the record still carries the cid and uuid read above.
  if (users == doc.MemberEnd() || !users->value.IsArray()) return data;
  for (const rapidjson::Value& element : users->value.GetArray()) {
    ReqLinkMicUser user;
    if (element.IsObject()) {
      user.openid = Text(element, "openid");
      user.avatar_url = Text(element, "avatar_url");
      user.nick = Text(element, "nick");
    }
    // Each element is pushed, so the applicant count always equals the array's length.
    data.users.push_back(std::move(user));
  }
  return data;
}

bool SameLive(const std::string& listUuid, const std::string& liveUuid) { return listUuid == liveUuid; }

}  // namespace linkmic
