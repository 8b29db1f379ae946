// Reports of the channel manager to the engine. Threads: called on the thread that delivers
// incoming signalling, or on the join timer's thread for a join timeout; arguments are valid
// during the call only.
#pragma once

#include "kivo_join_channel_result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

class KivoChannelMgrHandler {
 public:
  virtual void onJoinChannel(const std::string& channelId, int32_t errorCode, const KivoJoinChannelResult& result) {}
  virtual void onLeaveChannel(const std::string& channelId, int32_t errorCode, const std::string& ext) {}
  virtual void onUserJoinedChannel(const std::string& channelId, const std::string& remoteUserId) {}
  virtual void onUserLeftChannel(const std::string& channelId, const std::string& remoteUserId, int32_t userStatus,
                                 const std::string& ext) {}
  virtual void onChannelClosed(const std::string& channelId, const std::string& closeReason, int32_t status,
                               const std::string& ext) {}
  virtual void onChannelUserList(const std::vector<KivoChannelUser>& users) {}

 protected:
  virtual ~KivoChannelMgrHandler() = default;
};

}  // namespace kivo
