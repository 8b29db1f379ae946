// Reports of the call manager to the engine. Threads: called on the thread that delivers
// incoming signalling, or on the call timer's thread for onCallTimeout; arguments are valid
// during the call only.
#pragma once

#include <cstdint>
#include <string>

namespace kivo {

// Callback interface through which the call manager reports to the engine. Every method has an
// empty default body, so an engine overrides only the reports it needs. The methods that take
// errorCode and errorMsg carry the outcome of a request. The ones without them carry a notice or a
// timeout. The protected destructor means code that holds only a KivoCallMgrHandler pointer cannot
// delete the object; its owner deletes it through its own type.
class KivoCallMgrHandler {
 public:
  // The callee's user id arrives together with the request's result code and message, so a failure
  // can be tied to the user that was called.
  virtual void onCall(const std::string& channelId, const std::string& callId, const std::string& calleeUserId,
                      int32_t errorCode, const std::string& errorMsg, const std::string& ext) {}
  // serviceName is passed through so the engine can tell which service the incoming call belongs
  // to.
  virtual void onCalled(const std::string& serviceName, const std::string& channelId, const std::string& callId,
                        const std::string& callerUserId, bool allowVideo, bool isChat, int32_t role,
                        const std::string& ext) {}
  virtual void onAnswer(const std::string& channelId, const std::string& callId, int32_t errorCode,
                        const std::string& errorMsg, const std::string& ext) {}
  virtual void onAnswered(const std::string& channelId, const std::string& callId, const std::string& calleeUserId,
                          int32_t callResult, int32_t role, const std::string& ext) {}
  virtual void onInvite(const std::string& channelId, const std::string& callId, const std::string& calleeUserId,
                        int32_t errorCode, const std::string& errorMsg, const std::string& ext) {}
  virtual void onInvited(const std::string& serviceName, const std::string& channelId, const std::string& callId,
                         const std::string& callerUserId, bool allowVideo, const std::string& outerBizId,
                         const std::string& ext) {}
  virtual void onKicked(const std::string& channelId, const std::string& kickerUserId, const std::string& ext) {}
  virtual void onKick(const std::string& channelId, const std::string& kickedUserId, int32_t errorCode,
                      const std::string& errorMsg, const std::string& ext) {}
  virtual void onCanceledCall(const std::string& channelId, const std::string& callerUserId, int32_t reason,
                              const std::string& ext) {}
  virtual void onCancelCall(const std::string& channelId, const std::string& calleeUserId, int32_t errorCode,
                            const std::string& errorMsg, const std::string& ext) {}
  // Takes no error arguments; it is the only report here that is raised by the local call timer
  // rather than by a message.
  virtual void onCallTimeout(const std::string& channelId, const std::string& remoteUserId) {}

 protected:
  virtual ~KivoCallMgrHandler() = default;
};

}  // namespace kivo
