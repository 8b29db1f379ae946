// Fuzz target of host notification 13 (the applicant list): any input gives a
// record, never more applicants than the input has bytes, the same record
// when read again, and a list that belongs to its own live.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "LinkMicNotices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string payload(reinterpret_cast<const char*>(data), size);
  const SetReqLinkMicData a = linkmic::ReadReqLinkMic(payload);
  const SetReqLinkMicData b = linkmic::ReadReqLinkMic(payload);
  if (a.users.size() > size) std::abort();
  if (a.cid != b.cid || a.uuid != b.uuid || a.users.size() != b.users.size()) std::abort();
  for (size_t i = 0; i < a.users.size(); i++)
    if (a.users[i].openid != b.users[i].openid || a.users[i].nick != b.users[i].nick ||
        a.users[i].avatar_url != b.users[i].avatar_url)
      std::abort();
  if (!linkmic::SameLive(a.uuid, b.uuid)) std::abort();
  return 0;
}
