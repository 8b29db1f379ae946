// Requests the live-only studio sends to the host about live comments
// (816 list, 817 post, 818 delete) and the push-address QR code (815), with
// the records their replies carry. Written compactly, members in the order
// listed here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "JsonRecord.h"
#include "LiveCommentRecords.h"

// 816: the live's recent comments.
struct GetLiveCommentListRequest {
  std::string live_uuid;
  std::string date_time;
  int32_t count = 100;
  int32_t sort_type = 3;
  static auto JsonMembers() {
    using T = GetLiveCommentListRequest;
    return std::make_tuple(JSON_MEMBER(T, live_uuid), JSON_MEMBER(T, date_time), JSON_MEMBER(T, count),
                           JSON_MEMBER(T, sort_type));
  }
};

struct GetLiveCommentListResponse {
  std::vector<SetGotNewConvMsgData> msgs;
  static auto JsonMembers() {
    using T = GetLiveCommentListResponse;
    return std::make_tuple(JSON_MEMBER(T, msgs));
  }
};

// 817: the anchor's comment.
struct SendLiveCommentRequest {
  std::string live_uuid;
  std::string content;
  int32_t live_type = -1;
  static auto JsonMembers() {
    using T = SendLiveCommentRequest;
    return std::make_tuple(JSON_MEMBER(T, live_uuid), JSON_MEMBER(T, content), JSON_MEMBER(T, live_type));
  }
};

struct SendLiveCommentResponse {
  std::string comment_id;
  std::string display_name;
  static auto JsonMembers() {
    using T = SendLiveCommentResponse;
    return std::make_tuple(JSON_MEMBER(T, comment_id), JSON_MEMBER(T, display_name));
  }
};

// 818: comments to delete; the reply's data is not read.
struct DeleteLiveCommentRequest {
  std::string live_uuid;
  std::vector<int64_t> commentids;
  int32_t live_type = -1;
  static auto JsonMembers() {
    using T = DeleteLiveCommentRequest;
    return std::make_tuple(JSON_MEMBER(T, live_uuid), JSON_MEMBER(T, commentids), JSON_MEMBER(T, live_type));
  }
};

// 815: the host draws `text` as a QR code of `width` pixels into an image
// file and names it in the reply.
struct EncodeQRCodeRequest {
  std::string text;
  int32_t width = 160;
  static auto JsonMembers() {
    using T = EncodeQRCodeRequest;
    return std::make_tuple(JSON_MEMBER(T, text), JSON_MEMBER(T, width));
  }
};

struct EncodeQRCodeResponse {
  std::string qrcode_file_path;
  static auto JsonMembers() {
    using T = EncodeQRCodeResponse;
    return std::make_tuple(JSON_MEMBER(T, qrcode_file_path));
  }
};

namespace live_comment {

// Reads a reply's data text into a record. False when the text is not JSON;
// a root that is not an object gives the record's defaults.
template <class T>
bool ReadReply(const std::string& data, T* record) {
  *record = T{};
  return JsonStrToClass(data, record);
}

// The whole text as a signed 64-bit decimal number ("-12", "9001"); false for
// anything else (empty, spaces, signs alone, other characters, out of range).
bool ParseCommentId(const std::string& text, int64_t* id);

// The counts a live-stopped notification carries for the summary window;
// 0 for a missing key, a value that is not an integer in int range, or a text
// that is not JSON.
struct FinishCounts {
  int pv = 0;
  int uv = 0;
  int likes = 0;
};
FinishCounts ReadFinishCounts(const std::string& json);

}  // namespace live_comment
