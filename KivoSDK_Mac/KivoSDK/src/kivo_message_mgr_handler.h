// Reports of the message manager to the engine. Threads: called on the thread that delivers
// incoming signalling, or on the reply timer's thread for the "timeout" report; arguments are
// valid during the call only.
#pragma once

#include "kivo_ping_types.h"
#include "kivo_sdp_info.h"

#include <string>
#include <vector>

namespace kivo {

class KivoMessageMgrHandler {
 public:
  // channelId is "timeout" (with an empty description and list) when no answer came in time.
  virtual void onReceiveSdpCandidates(const std::string& channelId, const KivoSdpInfo& sdp,
                                      const std::vector<KivoCandidateInfo>& candidates) {}
  virtual void onTestSpeed(const std::vector<KivoPingTarget>& targets) {}
  virtual void onRestart(const std::string& channelId) {}
  virtual void onDisableFaceBeauty(bool disable) {}
  virtual void onDisableVideoPreProcess(bool disable) {}

 protected:
  virtual ~KivoMessageMgrHandler() = default;
};

}  // namespace kivo
