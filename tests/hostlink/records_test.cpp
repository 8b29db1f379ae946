/*
 * Checks the JSON form of the IPC records. Outgoing records are serialised by ClassToJsonStr with
 * a fixed field order and default values for unset fields. Reply envelopes are read by
 * JsonValueToClass, which keeps its defaults when a field is missing or has the wrong type.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IpcRecords.h"

namespace {
// Serialises any record to a string, passing false as the third argument.
template <class T>
std::string Json(const T& r) {
  std::string out;
  ClassToJsonStr(&out, r, false);
  return out;
}
}  // namespace

TEST(HostRecords, OutgoingRecordsAsExactJson) {
  ReqCreateLiveData create;
  create.liveType = 2;
  create.orgId = 7;
  create.recordSeenLevel = 1;
  ReqStopLiveData stop;
  stop.liveType = 1;
  stop.orgId = -5;
  ReqLiveShareData share;
  share.x = -10;
  share.y = 20;
  NtfFrameDrop drop;
  drop.drop_frame = 3;
  NtfQMUploadReq qm;
  qm.page = "DoriRuredo";
  qm.monitorPoint = "p";
  qm.arg = R"({"a":1})";
  qm.type = 1;
  NtfQMUploadCache one;
  one.reqs = {qm};
  NtfSendMessage message;
  message.message = "say \"hi\"";
  NtfBILogReq bi;
  bi.gm_key = "im_sorvi_start_btn";
  ReqReceiveLinkMicCallData call;
  call.anchor_id = "u1";
  call.cid = "c";
  call.liveUuid = "l";

  // Each expected string fixes the field order and the defaults of unset fields, such as
  // isLandscape 1, percentage 0.0 and empty lists. It also checks that quotes inside string values
  // are escaped.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {Json(create),
       R"({"cid":"","title":"","coverUrl":"","isLandscape":1,"recordSeenLevel":1,"orgId":7,"liveType":2,"startByPreview":0,"shareToCids":[]})"},
      {Json(stop), R"({"cid":"","liveUuid":"","liveType":1,"orgId":-5})"},
      {Json(share), R"({"x":-10,"y":20})"},
      {Json(drop), R"({"drop_frame":3,"percentage":0.0})"},
      {Json(NtfQMUploadCache{}), R"({"reqs":[]})"},
      {Json(one), R"({"reqs":[{"page":"DoriRuredo","monitorPoint":"p","arg":"{\"a\":1}","type":1}]})"},
      {Json(message), R"({"message":"say \"hi\""})"},
      {Json(bi), R"({"gm_key":"im_sorvi_start_btn","go_key":""})"},
      {Json(call), R"({"anchor_id":"u1","cid":"c","liveUuid":"l"})"},
      {Json(ReqLiveLinkCmdData{}), R"({"command":"","channelId":"","seqId":"","base64Data":""})"},
  };
  for (const auto& [got, want] : cases)
    EXPECT_EQ(got, want);
}

TEST(HostRecords, ReplyEnvelopeDefaultsAndLenientReading) {
  struct Case {
    const char* json;
    int64_t seq_id;
    std::string data;
    int32_t code;
    std::string error;
  };
  // A string seq_id leaves -1, and an object in data leaves an empty string. 9007199254740993 is
  // 2^53+1, which a double cannot hold, so the exact match shows the integer is read without loss.
  const std::vector<Case> cases = {
      {R"({"seq_id":0,"data":"x"})", 0, "x", 0, ""},
      {R"({"seq_id":1,"code":3,"error":"e"})", 1, "", 3, "e"},
      {R"({"seq_id":"1"})", -1, "", 0, ""},
      {R"({"seq_id":2,"data":{"a":1}})", 2, "", 0, ""},
      {R"({"seq_id":9007199254740993})", 9007199254740993LL, "", 0, ""},
  };
  for (const auto& c : cases) {
    IpcReponseDataPack r;
    JsonValueToClass(c.json, &r);
    EXPECT_EQ(r.seq_id, c.seq_id) << c.json;
    EXPECT_EQ(r.data, c.data) << c.json;
    EXPECT_EQ(r.code, c.code) << c.json;
    EXPECT_EQ(r.error, c.error) << c.json;
  }
}
