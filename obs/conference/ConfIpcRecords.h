// Records of the conference messages exchanged with the host (commands
// 100-106 in, 800-810 out) and of the JSON texts the conference library
// hands to the session (device list, stream lists, video size).
//
// Host records are read with JsonStrToClass and written with ClassToJsonStr
// (800, 801, 809, 810) or through the base library's dictionary value and
// writer (802-808, see the Write*Json helpers below). The library's device
// and stream lists are read with the base library's JSON reader.
// Thread: UI thread (records are plain values).
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "JsonRecord.h"

// 100
struct ConfJoinInfo {
  std::string conference_id;
  std::string token;
  std::string self_id;
  std::string device_id;
  static auto JsonMembers() {
    return std::make_tuple(JSON_MEMBER(ConfJoinInfo, conference_id), JSON_MEMBER(ConfJoinInfo, token),
                           JSON_MEMBER(ConfJoinInfo, self_id), JSON_MEMBER(ConfJoinInfo, device_id));
  }
};

// 101: the state of one member.
struct ConfMemberChangeNtf {
  std::string conference_id;
  std::string user_id;
  std::string nick;
  std::string ext_info;
  int32_t role = 0;
  int32_t attend_status = 0;
  int32_t sub_status = 0;
  std::string reject_description;
  int32_t camera_status = 0;
  int32_t mic_status = 0;
  std::string device_id;
  int64_t start_timestamp = 0;
  static auto JsonMembers() {
    using R = ConfMemberChangeNtf;
    return std::make_tuple(JSON_MEMBER(R, conference_id), JSON_MEMBER(R, user_id), JSON_MEMBER(R, nick),
                           JSON_MEMBER(R, ext_info), JSON_MEMBER(R, role), JSON_MEMBER(R, attend_status),
                           JSON_MEMBER(R, sub_status), JSON_MEMBER(R, reject_description),
                           JSON_MEMBER(R, camera_status), JSON_MEMBER(R, mic_status), JSON_MEMBER(R, device_id),
                           JSON_MEMBER(R, start_timestamp));
  }
};

// 102
struct ConfUserProfileNtf {
  std::string user_id;
  std::string nick;
  std::string header_image;
  std::string org;
  static auto JsonMembers() {
    using R = ConfUserProfileNtf;
    return std::make_tuple(JSON_MEMBER(R, user_id), JSON_MEMBER(R, nick), JSON_MEMBER(R, header_image),
                           JSON_MEMBER(R, org));
  }
};

// 103
struct ConfMemberCommandNtf {
  std::string conference_id;
  std::string user_id;
  int32_t command_type = 0;
  static auto JsonMembers() {
    using R = ConfMemberCommandNtf;
    return std::make_tuple(JSON_MEMBER(R, conference_id), JSON_MEMBER(R, user_id), JSON_MEMBER(R, command_type));
  }
};

// 105
struct ConfTerminateNtf {
  std::string conference_id;
  static auto JsonMembers() { return std::make_tuple(JSON_MEMBER(ConfTerminateNtf, conference_id)); }
};

// 800
struct ConfJoinResult {
  std::string conference_id;
  std::string user_id;
  bool is_successed = false;
  std::string error_reason;
  bool is_caller = false;
  std::string participant_id;
  static auto JsonMembers() {
    using R = ConfJoinResult;
    return std::make_tuple(JSON_MEMBER(R, conference_id), JSON_MEMBER(R, user_id), JSON_MEMBER(R, is_successed),
                           JSON_MEMBER(R, error_reason), JSON_MEMBER(R, is_caller), JSON_MEMBER(R, participant_id));
  }
};

// 801
struct ConfAddMemberReq {
  std::string conference_id;
  std::vector<std::string> exist_uids;
  static auto JsonMembers() {
    return std::make_tuple(JSON_MEMBER(ConfAddMemberReq, conference_id), JSON_MEMBER(ConfAddMemberReq, exist_uids));
  }
};

// 802
struct ConfKickMemberReq {
  std::string conference_id;
  std::string user_id;
  std::string participant_id;
  static auto JsonMembers() {
    using R = ConfKickMemberReq;
    return std::make_tuple(JSON_MEMBER(R, conference_id), JSON_MEMBER(R, user_id), JSON_MEMBER(R, participant_id));
  }
};

// 803 (is_mute true) and 804 (false)
struct ConfMuteReq {
  std::string conference_id;
  std::string user_id;
  std::string participant_id;
  bool is_control_camera = false;
  bool is_control_microphone = false;
  bool is_mute = false;
  static auto JsonMembers() {
    using R = ConfMuteReq;
    return std::make_tuple(JSON_MEMBER(R, conference_id), JSON_MEMBER(R, user_id), JSON_MEMBER(R, participant_id),
                           JSON_MEMBER(R, is_control_camera), JSON_MEMBER(R, is_control_microphone),
                           JSON_MEMBER(R, is_mute));
  }
};

// 805 (is_mute_all true) and 806 (false)
struct ConfMuteAllReq {
  std::string conference_id;
  bool is_mute_all = false;
  std::vector<std::string> receiver_uids;
  static auto JsonMembers() {
    using R = ConfMuteAllReq;
    return std::make_tuple(JSON_MEMBER(R, conference_id), JSON_MEMBER(R, is_mute_all), JSON_MEMBER(R, receiver_uids));
  }
};

// 807 (leave) and 808 (end for everybody)
struct ConfLeaveReq {
  std::string conference_id;
  std::string participant_id;
  static auto JsonMembers() {
    return std::make_tuple(JSON_MEMBER(ConfLeaveReq, conference_id), JSON_MEMBER(ConfLeaveReq, participant_id));
  }
};

// 809
struct ConfRecallReq {
  std::string conference_id;
  std::vector<std::string> recall_uids;
  static auto JsonMembers() {
    return std::make_tuple(JSON_MEMBER(ConfRecallReq, conference_id), JSON_MEMBER(ConfRecallReq, recall_uids));
  }
};

// 810
struct ConfPublishNtf {
  std::string conference_id;
  std::string stream_id;
  std::string uid;
  static auto JsonMembers() {
    using R = ConfPublishNtf;
    return std::make_tuple(JSON_MEMBER(R, conference_id), JSON_MEMBER(R, stream_id), JSON_MEMBER(R, uid));
  }
};

// ---- texts of the conference library ------------------------------------

struct ConfDeviceInfo {
  std::string id;
  std::string name;
  bool select = false;
  static auto JsonMembers() {
    return std::make_tuple(JSON_MEMBER(ConfDeviceInfo, id), JSON_MEMBER(ConfDeviceInfo, name),
                           JSON_MEMBER(ConfDeviceInfo, select));
  }
};

struct ConfDeviceList {
  std::vector<ConfDeviceInfo> list;
  static auto JsonMembers() { return std::make_tuple(JSON_MEMBER(ConfDeviceList, list)); }
};

// One stream; video_type 2 is a screen share, 5 when the key is absent.
struct ConfStreamInfo {
  std::string id;
  std::string uid;
  int32_t video_type = 5;
  static auto JsonMembers() {
    return std::make_tuple(JSON_MEMBER(ConfStreamInfo, id), JSON_MEMBER(ConfStreamInfo, uid),
                           JSON_MEMBER_INT_OR_ZERO(ConfStreamInfo, video_type));
  }
};

struct ConfStreamList {
  std::vector<ConfStreamInfo> list;
  static auto JsonMembers() { return std::make_tuple(JSON_MEMBER(ConfStreamList, list)); }
};

// Size of a subscribed stream; absent keys keep the caller's values.
struct ConfVideoSize {
  int32_t width = 0;
  int32_t height = 0;
  static auto JsonMembers() {
    return std::make_tuple(JSON_MEMBER(ConfVideoSize, width), JSON_MEMBER(ConfVideoSize, height));
  }
};

// Request 819 (screen sharing) carries the conference id as bare text; its
// reply grants the request only when its data is exactly "true".
bool IsScreenSharingGranted(const std::string& reply_data);

// Writers of the records that go out through the base library's values.
// WriteConfKickMemberJson is the one writer of 802.
std::string WriteConfKickMemberJson(const ConfKickMemberReq& record);
std::string WriteConfMuteJson(const ConfMuteReq& record);
std::string WriteConfMuteAllJson(const ConfMuteAllReq& record);
std::string WriteConfLeaveJson(const ConfLeaveReq& record);

// Readers of the library's texts: a text that yields no value, or a root
// that is not an object, reads nothing (the list stays empty, the single
// record keeps its initial values).
void ReadConfDeviceList(const char* text, std::vector<ConfDeviceInfo>* out);
void ReadConfStreamList(const char* text, std::vector<ConfStreamInfo>* out);
void ReadConfStream(const char* text, ConfStreamInfo* out);
