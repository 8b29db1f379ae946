// Fuzz entry: every host record reader and the readers of the conference
// library's texts on the same input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ConfIpcRecords.h"

namespace {

// A record read from any text writes out to a text that reads back to the
// same record: written again, it gives the same bytes.
template <typename T>
T ReadAndCheckRoundTrip(const std::string& text) {
  T record;
  if (!JsonStrToClass(text, &record)) return record;
  std::string first;
  ClassToJsonStr(&first, record, false);
  T again;
  if (!JsonStrToClass(first, &again)) std::abort();
  std::string second;
  ClassToJsonStr(&second, again, false);
  if (first != second) std::abort();
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ReadAndCheckRoundTrip<ConfJoinInfo>(text);
  const ConfMemberChangeNtf member = ReadAndCheckRoundTrip<ConfMemberChangeNtf>(text);
  ReadAndCheckRoundTrip<ConfUserProfileNtf>(text);
  ReadAndCheckRoundTrip<ConfMemberCommandNtf>(text);
  ReadAndCheckRoundTrip<ConfTerminateNtf>(text);
  ReadAndCheckRoundTrip<ConfVideoSize>(text);
  // Outgoing records read back (the host could echo them).
  ReadAndCheckRoundTrip<ConfJoinResult>(text);
  ReadAndCheckRoundTrip<ConfAddMemberReq>(text);
  ReadAndCheckRoundTrip<ConfRecallReq>(text);
  ReadAndCheckRoundTrip<ConfPublishNtf>(text);
  ReadAndCheckRoundTrip<ConfKickMemberReq>(text);
  ReadAndCheckRoundTrip<ConfMuteReq>(text);
  const ConfMuteAllReq mute_all = ReadAndCheckRoundTrip<ConfMuteAllReq>(text);
  ReadAndCheckRoundTrip<ConfLeaveReq>(text);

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
