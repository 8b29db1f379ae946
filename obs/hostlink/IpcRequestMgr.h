// Matches replies from the host to the studio's requests by seq_id.
// SendRequest: any thread. HandleRequestAndResponseCmds: UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "IpcCmds.h"
#include "IpcRequestContext.h"

class IpcRequestMgr {
 public:
  // Where an envelope goes; IPCClientManager::PostMsg unless replaced (tests).
  using PostFn = std::function<void(int cmd, const std::string& text)>;

  IpcRequestMgr();
  explicit IpcRequestMgr(PostFn post);
  IpcRequestMgr(const IpcRequestMgr&) = delete;
  IpcRequestMgr& operator=(const IpcRequestMgr&) = delete;

  void Init();
  void SendRequest(int cmd, const std::string& text, std::shared_ptr<IpcRequestContext> context);
  // True when the message was a reply to a pending request and was consumed.
  bool HandleRequestAndResponseCmds(int cmd, const std::string& text);

  size_t PendingCount() const;

  // The envelope text for a request.
  static std::string WriteRequestEnvelope(int64_t seq_id, const std::string& data);

 private:
  PostFn post_;
  mutable std::recursive_mutex mutex_;
  std::map<int64_t, std::shared_ptr<IpcRequestContext>> pending_;
  int64_t next_seq_ = 0;
};
