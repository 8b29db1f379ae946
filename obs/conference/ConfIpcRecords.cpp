/*
 * Serialises outgoing conference records, parses the library's device and stream texts, and reads
 * the screen-sharing reply.
 */
#include "ConfIpcRecords.h"

// Exact match only: "True" or "true " is not a grant.
bool IsScreenSharingGranted(const std::string& reply_data) { return reply_data == "true"; }

std::string WriteConfKickMemberJson(const ConfKickMemberReq& record) {
  std::string out;
  ClassToValueJsonStr(&out, record);
  return out;
}

std::string WriteConfMuteJson(const ConfMuteReq& record) {
  std::string out;
  ClassToValueJsonStr(&out, record);
  return out;
}

std::string WriteConfMuteAllJson(const ConfMuteAllReq& record) {
  std::string out;
  ClassToValueJsonStr(&out, record);
  return out;
}

std::string WriteConfLeaveJson(const ConfLeaveReq& record) {
  std::string out;
  ClassToValueJsonStr(&out, record);
  return out;
}

namespace {
template <class List, class Item>
void ReadList(const char* text, std::vector<Item>* out) {
  List list;
  // Null text is parsed as an empty string; the parsed list then replaces out's contents, so
  // earlier items are discarded.
  JsonValueToClass(text ? std::string(text) : std::string(), &list);
  out->swap(list.list);
}
}  // namespace

void ReadConfDeviceList(const char* text, std::vector<ConfDeviceInfo>* out) {
  ReadList<ConfDeviceList>(text, out);
}

void ReadConfStreamList(const char* text, std::vector<ConfStreamInfo>* out) {
  ReadList<ConfStreamList>(text, out);
}

void ReadConfStream(const char* text, ConfStreamInfo* out) {
  // Parses straight into out, so absent keys keep the values out already holds.
  JsonValueToClass(text ? std::string(text) : std::string(), out);
}
