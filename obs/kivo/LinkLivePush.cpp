/*
 * Unpacks a notification 12 payload, writing *bytes only when the Base64 member and its decoded
 * result are both non-empty.
 */
#include "LinkLivePush.h"

#include "IpcRecords.h"
#include "JsonRecord.h"
#include "base/base64.h"

namespace linkmic {

bool DecodeLinkLivePush(const std::string& payload, std::string* bytes) {
  LinkLivePushData data;
  JsonValueToClass(payload, &data);
  if (data.base64Data.empty()) return false;
  std::string decoded;
  if (!base::Base64Decode(data.base64Data, &decoded) || decoded.empty()) return false;
  *bytes = std::move(decoded);
  return true;
}

}  // namespace linkmic
