// Records of the live comments and counters the host forwards as
// notifications 8 (an array of comments), 9 (likes) and 10 (views).
#pragma once

#include <cstdint>
#include <string>

#include "JsonRecord.h"

// One live comment. What `type` selects (chat line, recall, notice) is the
// comment panel's; `cid` is carried and not used by the studio.
struct SetGotNewConvMsgData {
  std::string mid;
  std::string server_mid;
  int32_t type = 0;
  std::string cid;
  std::string display_name;
  bool attention = false;
  std::string msg;
  static auto JsonMembers() {
    using T = SetGotNewConvMsgData;
    return std::make_tuple(JSON_MEMBER(T, mid), JSON_MEMBER(T, server_mid), JSON_MEMBER_INT_OR_ZERO(T, type),
                           JSON_MEMBER(T, cid), JSON_MEMBER(T, display_name), JSON_MEMBER(T, attention),
                           JSON_MEMBER(T, msg));
  }
};

// Notifications 9 and 10: a counter of the live.
struct LiveCounterData {
  std::string cid;
  int32_t count = 0;
  static auto JsonMembers() {
    using T = LiveCounterData;
    return std::make_tuple(JSON_MEMBER(T, cid), JSON_MEMBER_INT_OR_ZERO(T, count));
  }
};
