// The studio's entry point to the host. Threads: instance, PostMsg,
// PostOneWayMsg and SendMsg from any thread; the ICustomIPCClientCallback
// notices arrive on the main thread; DispatchMsg and the posted channel-error
// and exit tasks run on the UI loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ICustomIPCClientCallback.h"

#include "base/ref_counted.h"
#include "base/sequenced_worker_pool.h"

class IpcNotifyMgr;
class IpcRequestMgr;
class TCPClientManager;

class IPCClientManager : public ICustomIPCClientCallback {
 public:
  // Delivers a one-way message; true when the server was reachable and the
  // call was made.
  using OneWaySender = std::function<bool(int cmd, const std::string& text)>;

  static IPCClientManager* instance();

  IPCClientManager(const IPCClientManager&) = delete;
  IPCClientManager& operator=(const IPCClientManager&) = delete;

  // Opens the TCP link (once per process); the channel name is not used.
  bool ConnectPellum(const std::string& channel);
  // Queued to the one-thread worker "ipc_worker"; returns at once.
  void PostMsg(int cmd, const std::string& text);
  // Written on the calling thread; waits for no answer.
  void SendMsg(int cmd, const std::string& text);
  // Queued to "ipc_worker", delivered over the one-way channel.
  void PostOneWayMsg(int cmd, const std::string& text);
  // The link is never closed by the studio.
  void CloseIpcClient();

  IpcRequestMgr* GetRequestMgr();
  std::shared_ptr<IpcNotifyMgr> GetNotifyMgr();

  void OnChannelMsgFromServer(int cmd, const char* text) override;
  // Notification 12 while a link-live-push receiver is set (see below).
  bool TakeOnReceiveThread(int cmd, const char* text) override;
  void OnChannelConnected() override;
  void OnChannelError() override;
  void DispatchMsg(int cmd, const std::string& text);
  void OnExitByHost();

  // Notification 12 (the partner's link-mic signalling) without the UI loop:
  // while a receiver is set, the transport's receive thread hands each payload
  // to the one-thread worker "lm_signal", which gives it to the receiver in
  // arrival order; without one, 12 is dispatched on the UI loop like every
  // notification. The communication library waits on the UI thread
  // for its leave reply, which comes as a 12: on the UI loop it could never
  // arrive during the wait. Setting null returns once a delivery under way has
  // ended. Any thread.
  using LinkLivePushReceiver = std::function<void(const std::string& payload)>;
  void SetLinkLivePushReceiver(LinkLivePushReceiver receiver);

  // Test-only: replaces the one-way client (RpcClientManager::oneWayInstance).
  void SetOneWaySender(OneWaySender sender);
  // Test-only: the TCP link used instead of the process-wide one.
  void SetTransportForTesting(TCPClientManager* transport);
  // Test-only: waits until every task queued to "ipc_worker" so far has run.
  void FlushWorkerForTesting();

 private:
  IPCClientManager();
  ~IPCClientManager() override;
  TCPClientManager* Transport();
  void SendOnThisThread(int cmd, const std::string& text);
  void DeliverLinkLivePush(const std::string& payload);

  scoped_refptr<base::SequencedWorkerPool> ipc_worker_;  // "ipc_worker", one thread
  std::shared_ptr<IpcRequestMgr> request_mgr_;
  std::shared_ptr<IpcNotifyMgr> notify_mgr_;
  struct Hooks;
  std::unique_ptr<Hooks> hooks_;
};
