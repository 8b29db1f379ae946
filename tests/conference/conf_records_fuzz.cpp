// Fuzz entry: every host record reader and the readers of the conference
// library's texts on the same input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ConfIpcRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ConfJoinInfo join;
  JsonStrToClass(text, &join);
  ConfMemberChangeNtf member;
  JsonStrToClass(text, &member);
  ConfUserProfileNtf profile;
  JsonStrToClass(text, &profile);
  ConfMemberCommandNtf command;
  JsonStrToClass(text, &command);
  ConfTerminateNtf terminate;
  JsonStrToClass(text, &terminate);
  ConfVideoSize video;
  JsonStrToClass(text, &video);
  // Outgoing records read back (the host could echo them).
  ConfJoinResult result;
  JsonStrToClass(text, &result);
  ConfAddMemberReq add;
  JsonStrToClass(text, &add);
  ConfRecallReq recall;
  JsonStrToClass(text, &recall);
  ConfPublishNtf publish;
  JsonStrToClass(text, &publish);
  ConfKickMemberReq kick;
  JsonStrToClass(text, &kick);
  ConfMuteReq mute;
  JsonStrToClass(text, &mute);
  ConfMuteAllReq mute_all;
  JsonStrToClass(text, &mute_all);
  ConfLeaveReq leave;
  JsonStrToClass(text, &leave);

  const std::string cstring(text.c_str());  // the library hands NUL-terminated texts
  std::vector<ConfDeviceInfo> devices;
  ReadConfDeviceList(cstring.c_str(), &devices);
  std::vector<ConfStreamInfo> streams;
  ReadConfStreamList(cstring.c_str(), &streams);
  ConfStreamInfo stream;
  ReadConfStream(cstring.c_str(), &stream);
  // What was read writes out again.
  std::string out;
  ClassToJsonStr(&out, member, false);
  out = WriteConfMuteAllJson(mute_all);
  return 0;
}
