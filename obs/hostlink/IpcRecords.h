// Payload records of the host link: the live-session messages the studio
// sends (500-518), the notifications the dispatcher reads itself (14, 16-19)
// and the request/reply envelopes. Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "JsonRecord.h"

// 500 ReqCreateLive, 511 ReqLiveStartAndShare.
struct ReqCreateLiveData {
  // Read back by nothing here; the host receives it as written by CreateLiveRecord.
  std::string cid;
  std::string title;
  std::string coverUrl;
  // Same value CreateLiveRecord forces, so every 500 and 511 sends 1.
  int32_t isLandscape = 1;
  int32_t recordSeenLevel = 0;
  int64_t orgId = 0;
  // -1 when a record is built directly; CreateLiveRecord always overwrites it, with 0 for 511.
  int32_t liveType = -1;
  int32_t startByPreview = 0;
  // Filled only by ReqCreateLive; empty in 511.
  std::vector<std::string> shareToCids;
  // Lists, in order, the fields the JSON helpers read and write for this record.
  static auto JsonMembers() {
    using T = ReqCreateLiveData;
    return std::make_tuple(JSON_MEMBER(T, cid), JSON_MEMBER(T, title), JSON_MEMBER(T, coverUrl),
                           JSON_MEMBER(T, isLandscape), JSON_MEMBER(T, recordSeenLevel), JSON_MEMBER(T, orgId),
                           JSON_MEMBER(T, liveType), JSON_MEMBER(T, startByPreview), JSON_MEMBER(T, shareToCids));
  }
};

// 501 ReqStopLive.
struct ReqStopLiveData {
  std::string cid;
  std::string liveUuid;
  int32_t liveType = 0;
  // Defaults to -1, but ReqStopLive always sets it from its argument.
  int64_t orgId = -1;
  static auto JsonMembers() {
    using T = ReqStopLiveData;
    return std::make_tuple(JSON_MEMBER(T, cid), JSON_MEMBER(T, liveUuid), JSON_MEMBER(T, liveType),
                           JSON_MEMBER(T, orgId));
  }
};

// 503 ReqLiveShare: global position of the pointer.
struct ReqLiveShareData {
  int32_t x = 0;
  int32_t y = 0;
  static auto JsonMembers() {
    using T = ReqLiveShareData;
    return std::make_tuple(JSON_MEMBER(T, x), JSON_MEMBER(T, y));
  }
};

// 504 ReqLiveLinkCmd: one outgoing RTC signalling message.
struct ReqLiveLinkCmdData {
  std::string command;
  std::string channelId;
  std::string seqId;
  // Base64 of the raw signalling bytes; the only field of 504 that LoggedText leaves out of the
  // log.
  std::string base64Data;
  static auto JsonMembers() {
    using T = ReqLiveLinkCmdData;
    return std::make_tuple(JSON_MEMBER(T, command), JSON_MEMBER(T, channelId), JSON_MEMBER(T, seqId),
                           JSON_MEMBER(T, base64Data));
  }
};

// 12 SetLinkLivePush: the partner's signalling for the communication library.
struct LinkLivePushData {
  // Base64 of the partner's signalling; the whole 12 payload reaches the receiver or main window
  // as raw JSON.
  std::string base64Data;
  static auto JsonMembers() {
    using T = LinkLivePushData;
    return std::make_tuple(JSON_MEMBER(T, base64Data));
  }
};

// 506 ReqReceiveLinkMicCall.
struct ReqReceiveLinkMicCallData {
  std::string anchor_id;
  std::string cid;
  std::string liveUuid;
  static auto JsonMembers() {
    using T = ReqReceiveLinkMicCallData;
    return std::make_tuple(JSON_MEMBER(T, anchor_id), JSON_MEMBER(T, cid), JSON_MEMBER(T, liveUuid));
  }
};

// 508 ReqBILog.
struct NtfBILogReq {
  std::string gm_key;
  std::string go_key;
  static auto JsonMembers() {
    using T = NtfBILogReq;
    return std::make_tuple(JSON_MEMBER(T, gm_key), JSON_MEMBER(T, go_key));
  }
};

// One usage record; batched into NtfQMUploadCache (510).
struct NtfQMUploadReq {
  std::string page;
  std::string monitorPoint;
  std::string arg;
  // Defaults to 0 when a record omits it.
  int32_t type = 0;
  static auto JsonMembers() {
    using T = NtfQMUploadReq;
    return std::make_tuple(JSON_MEMBER(T, page), JSON_MEMBER(T, monitorPoint), JSON_MEMBER(T, arg),
                           JSON_MEMBER(T, type));
  }
};

struct NtfQMUploadCache {
  // Each 510 message serialises this whole vector; an empty vector still sends a record.
  std::vector<NtfQMUploadReq> reqs;
  static auto JsonMembers() { return std::make_tuple(JSON_MEMBER(NtfQMUploadCache, reqs)); }
};

// 514 NtfFrameDropInfo.
struct NtfFrameDrop {
  int32_t drop_frame = 0;
  double percentage = 0.0;
  static auto JsonMembers() {
    using T = NtfFrameDrop;
    return std::make_tuple(JSON_MEMBER(T, drop_frame), JSON_MEMBER(T, percentage));
  }
};

// 517 NtfSendMessageToGroup.
struct NtfSendMessage {
  std::string message;
  static auto JsonMembers() { return std::make_tuple(JSON_MEMBER(NtfSendMessage, message)); }
};

// Notification 14 StartLinkMicCall.
struct StartLinkMicCallData {
  // Passed to StartCall in the order uid, avatar_url, nick.
  std::string uid;
  std::string avatar_url;
  std::string nick;
  static auto JsonMembers() {
    using T = StartLinkMicCallData;
    return std::make_tuple(JSON_MEMBER(T, uid), JSON_MEMBER(T, avatar_url), JSON_MEMBER(T, nick));
  }
};

// Notification 16 LinkMicAnswer.
struct LinkMicAnswerData {
  // 1 leads to Answer(1); any other value, including 0, to Answer(2).
  int32_t answer = 0;
  // cid, liveUuid and liveTitle go to the main window's SetLinkMicInfo before the answer reaches
  // the link-mic receiver.
  std::string cid;
  std::string liveUuid;
  std::string liveTitle;
  static auto JsonMembers() {
    using T = LinkMicAnswerData;
    return std::make_tuple(JSON_MEMBER(T, answer), JSON_MEMBER(T, cid), JSON_MEMBER(T, liveUuid),
                           JSON_MEMBER(T, liveTitle));
  }
};

// Notification 17 LinkMicError.
struct LinkMicErrorData {
  // Kept as a string; HandleLinkMicError receives scene first, then code, then errMsg.
  std::string code;
  std::string scene;
  std::string errMsg;
  static auto JsonMembers() {
    using T = LinkMicErrorData;
    return std::make_tuple(JSON_MEMBER(T, code), JSON_MEMBER(T, scene), JSON_MEMBER(T, errMsg));
  }
};

// Notification 18 StartAndShareNtf.
struct StartAndShareNtfData {
  // Any non-zero value is passed to the main window as true.
  int32_t answer = 0;
  // Passed along with the answer; defaults to empty.
  std::vector<std::string> cids;
  static auto JsonMembers() {
    using T = StartAndShareNtfData;
    return std::make_tuple(JSON_MEMBER(T, answer), JSON_MEMBER(T, cids));
  }
};

// Notification 19 ShareLiveCountChange.
struct ShareLiveCountData {
  // Forwarded unchanged to HandleShareLiveCountChange.
  int32_t count = 0;
  static auto JsonMembers() { return std::make_tuple(JSON_MEMBER(ShareLiveCountData, count)); }
};

// Reply envelope of a request (read from the host).
struct IpcReponseDataPack {
  // Defaults to -1, while a request envelope starts at 0.
  int64_t seq_id = -1;
  std::string data;
  // Defaults to 0 when the reply omits it.
  int32_t code = 0;
  std::string error;
  static auto JsonMembers() {
    using T = IpcReponseDataPack;
    return std::make_tuple(JSON_MEMBER(T, seq_id), JSON_MEMBER(T, data), JSON_MEMBER(T, code), JSON_MEMBER(T, error));
  }
};

// Request envelope (written by the request manager).
struct IpcRequestDataPack {
  // Declares no JsonMembers, unlike every other record in this header.
  int64_t seq_id = 0;
  std::string data;
};
