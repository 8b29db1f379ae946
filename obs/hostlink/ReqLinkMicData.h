// Host notification 13: the link-mic applicant list of one live.
#pragma once

#include <string>
#include <vector>

struct ReqLinkMicUser {
  std::string openid;
  std::string avatar_url;
  std::string nick;
};

struct SetReqLinkMicData {
  std::string cid;
  std::string uuid;  // the live the list belongs to
  std::vector<ReqLinkMicUser> users;
};
