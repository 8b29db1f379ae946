/*
 * Connects the studio to the host link. Outgoing messages are either written on the caller's
 * thread or queued to the one-thread "ipc_worker". One-way messages go through a test-settable
 * sender or the one-way RPC client. Incoming messages arrive through the ICustomIPCClientCallback
 * methods: TakeOnReceiveThread sends notification 12 to the "lm_signal" worker while a receiver is
 * set. Every other message is copied and posted to the UI loop, where DispatchMsg offers it first
 * to the notify manager and then to the request manager. Hooks holds the state shared across
 * threads, and every logged text goes through LoggedText or SecretMask.
 */
#include "IPCClientManager.h"

#include <atomic>
#include <future>
#include <mutex>
#include <utility>

#include <obs/util/base.h>

#include "HostLinkReceivers.h"
#include "IpcCmds.h"
#include "IpcNotifyMgr.h"
#include "IpcRecords.h"
#include "IpcRequestMgr.h"
#include "RpcClientManager.h"
#include "SecretMask.h"
#include "TCPClientManager.h"
#include "UiTask.h"
#include "base/location.h"
#include "task_pool.h"

namespace {

// The link-mic signalling (504 out, 12 in) carries relay credentials and ICE
// passwords inside its compressed bytes: only its command, channel and size
// reach the log.
std::string LoggedText(int cmd, const std::string& text) {
  // For 504 the JSON is parsed back into its record so that only command, channel and payload
  // length are logged. For example, a 2000-character base64 payload is logged as "2000 base64
  // bytes".
  if (cmd == IPC_CMDS::ReqLiveLinkCmd) {
    ReqLiveLinkCmdData data;
    JsonValueToClass(text, &data);
    return "command " + data.command + ", channel " + data.channelId + ", " +
           std::to_string(data.base64Data.size()) + " base64 bytes";
  }
  // 12 is not parsed at all; only its raw length is logged.
  if (cmd == IPC_CMDS::SetLinkLivePush) return std::to_string(text.size()) + " bytes";
  return SecretMask::MessageText(text);
}

}  // namespace

// Each shared member has its own guard: mutex covers one_way, push_mutex covers push_receiver and
// push_worker, and transport is atomic.
struct IPCClientManager::Hooks {
  std::mutex mutex;
  OneWaySender one_way;
  std::atomic<TCPClientManager*> transport{nullptr};
  // Notification 12's own path: the receiver (under push_mutex, taken only
  // briefly) and its worker; delivery_mutex is held across each delivery.
  std::mutex push_mutex;
  // A shared_ptr lets DeliverLinkLivePush copy the receiver out under push_mutex and call it after
  // the lock is released, while SetLinkLivePushReceiver may replace the member concurrently.
  std::shared_ptr<LinkLivePushReceiver> push_receiver;
  // Created by the first non-null receiver and retired when a null receiver is set.
  scoped_refptr<base::SequencedWorkerPool> push_worker;
  std::mutex delivery_mutex;
};

IPCClientManager* IPCClientManager::instance() {
  // Created once and kept until the process ends.
  static IPCClientManager* manager = new IPCClientManager();
  return manager;
}

IPCClientManager::IPCClientManager()
    : ipc_worker_(task_pool::IpcWorker()),
      request_mgr_(std::make_shared<IpcRequestMgr>()),
      notify_mgr_(std::make_shared<IpcNotifyMgr>()),
      hooks_(std::make_unique<Hooks>()) {
  request_mgr_->Init();
  notify_mgr_->Init();
}

IPCClientManager::~IPCClientManager() {
  // Both workers are shut down before the request and notify managers are released.
  if (hooks_->push_worker) hooks_->push_worker->Shutdown();
  ipc_worker_->Shutdown();
  notify_mgr_.reset();
  request_mgr_.reset();
  ipc_worker_ = nullptr;
}

TCPClientManager* IPCClientManager::Transport() {
  // A transport set by SetTransportForTesting takes precedence over the process-wide instance.
  if (TCPClientManager* t = hooks_->transport.load())
    return t;
  return TCPClientManager::shareInstance();
}

bool IPCClientManager::ConnectPellum(const std::string&) {
  // Only obtains the transport instance; the result is always true whatever happens.
  Transport();
  return true;
}

void IPCClientManager::SendOnThisThread(int cmd, const std::string& text) {
  const bool ok = Transport()->sendMsg(cmd, text);
  blog(LOG_WARNING, "SendMsg: %d, %s, retCode:%d", cmd, LoggedText(cmd, text).c_str(), ok ? 1 : 0);
}

void IPCClientManager::PostMsg(int cmd, const std::string& text) {
  // cmd and text are captured by value, so the caller's string may go away. Because the worker has
  // one thread, posted messages are sent in the order they were posted.
  ipc_worker_->PostWorkerTask(FROM_HERE, base::Closure([this, cmd, text] { SendOnThisThread(cmd, text); }));
}

void IPCClientManager::SendMsg(int cmd, const std::string& text) { SendOnThisThread(cmd, text); }

void IPCClientManager::PostOneWayMsg(int cmd, const std::string& text) {
  ipc_worker_->PostWorkerTask(FROM_HERE, base::Closure([this, cmd, text] {
    OneWaySender sender;
    {
      // The sender is copied under the lock and called outside it, so a slow send never blocks
      // SetOneWaySender.
      std::lock_guard<std::mutex> lock(hooks_->mutex);
      sender = hooks_->one_way;
    }
    // An empty sender, the default, falls back to the process-wide one-way RPC client.
    const bool ok = sender ? sender(cmd, text) : RpcClientManager::oneWayInstance()->sendMsg(cmd, text);
    blog(LOG_WARNING, "SendOnWayMsg: %d, %s, retCode:%d", cmd, SecretMask::MessageText(text).c_str(), ok ? 1 : 0);
  }));
}

void IPCClientManager::CloseIpcClient() {}

IpcRequestMgr* IPCClientManager::GetRequestMgr() { return request_mgr_.get(); }

std::shared_ptr<IpcNotifyMgr> IPCClientManager::GetNotifyMgr() { return notify_mgr_; }

void IPCClientManager::OnChannelMsgFromServer(int cmd, const char* text) {
  // 0 and 15 (InitLiveMetaInfo, InitLinkMicInfo) log only their number, 8 (SetGotNewConvMsg) is
  // not logged, and every other command logs its masked text.
  if (cmd == 0 || cmd == 15)
    blog(LOG_INFO, "OnChannelMsgFromServer: %d", cmd);
  else if (cmd != 8)
    blog(LOG_INFO, "OnChannelMsgFromServer: %d, %s", cmd, LoggedText(cmd, text).c_str());
  // The copy stops at the first NUL, and the UI task owns it rather than the transport's buffer.
  std::string copy(text);
  hostlink::PostUiTask([this, cmd, copy = std::move(copy)] { DispatchMsg(cmd, copy); });
}

bool IPCClientManager::TakeOnReceiveThread(int cmd, const char* text) {
  // Every message passes through here on the receive thread; all commands except 12 return false
  // and continue to OnChannelMsgFromServer.
  if (cmd != IPC_CMDS::SetLinkLivePush) return false;
  std::string copy(text);
  std::lock_guard<std::mutex> lock(hooks_->push_mutex);
  // Without a receiver, 12 falls through to the UI path, and HandleNotifyCmds hands it to the main
  // window.
  if (!hooks_->push_receiver || !hooks_->push_worker) return false;
  blog(LOG_INFO, "OnChannelMsgFromServer: %d, %s", cmd, LoggedText(cmd, copy).c_str());
  // The task is posted while push_mutex is still held, so a concurrent null
  // SetLinkLivePushReceiver cannot retire the worker between the check and the post.
  hooks_->push_worker->PostWorkerTask(FROM_HERE, base::Closure([this, copy] { DeliverLinkLivePush(copy); }));
  return true;
}

void IPCClientManager::SetLinkLivePushReceiver(LinkLivePushReceiver receiver) {
  scoped_refptr<base::SequencedWorkerPool> retired;
  {
    std::lock_guard<std::mutex> lock(hooks_->push_mutex);
    // A non-null receiver reuses an existing worker, which keeps its queue; a null receiver takes
    // the worker out to be shut down after the locks.
    if (receiver && !hooks_->push_worker) hooks_->push_worker = new base::SequencedWorkerPool(1, "lm_signal");
    if (!receiver) std::swap(retired, hooks_->push_worker);
    hooks_->push_receiver = receiver ? std::make_shared<LinkLivePushReceiver>(std::move(receiver)) : nullptr;
  }
  {
    // A delivery under way ends before the receiver's owner goes away.
    std::lock_guard<std::mutex> wait(hooks_->delivery_mutex);
  }
  // What is still queued finds no receiver.
  if (retired) retired->Shutdown();
}

void IPCClientManager::DeliverLinkLivePush(const std::string& payload) {
  // delivery_mutex is held for the entire delivery, which is what the empty lock in
  // SetLinkLivePushReceiver waits for.
  std::lock_guard<std::mutex> delivering(hooks_->delivery_mutex);
  std::shared_ptr<LinkLivePushReceiver> receiver;
  {
    std::lock_guard<std::mutex> lock(hooks_->push_mutex);
    receiver = hooks_->push_receiver;
  }
  // Taken away after it was queued: dropped, as a 12 without a main window is.
  if (receiver) (*receiver)(payload);
}

void IPCClientManager::DispatchMsg(int cmd, const std::string& text) {
  // For example, 101 with conference commands unclaimed is refused by the notify manager and then
  // offered to the request manager.
  if (notify_mgr_->HandleNotifyCmds(cmd, text))
    return;
  if (request_mgr_->HandleRequestAndResponseCmds(cmd, text))
    return;
  blog(LOG_WARNING, "dispatch msg not handle %d ,%s", cmd, LoggedText(cmd, text).c_str());
}

void IPCClientManager::OnChannelConnected() { blog(LOG_INFO, "OnChannelConnected"); }

void IPCClientManager::OnChannelError() {
  blog(LOG_WARNING, "OnChannelError");
  // The window is looked up inside the UI task, so a window destroyed before the task runs is
  // skipped.
  hostlink::PostUiTask([] {
    if (IHostLinkMainWindow* window = HostLinkMainWindow())
      window->OnChannelError();
  });
}

void IPCClientManager::OnExitByHost() {
  blog(LOG_WARNING, "OnExitByHost");
  hostlink::PostUiTask([] {
    if (IHostLinkMainWindow* window = HostLinkMainWindow())
      window->ForceExitProcess();
  });
}

void IPCClientManager::SetOneWaySender(OneWaySender sender) {
  std::lock_guard<std::mutex> lock(hooks_->mutex);
  hooks_->one_way = std::move(sender);
}

void IPCClientManager::SetTransportForTesting(TCPClientManager* transport) { hooks_->transport.store(transport); }

// Since ipc_worker runs tasks one at a time in order, the sentinel completing means every earlier
// task has run. If posting fails, the method returns without waiting.
void IPCClientManager::FlushWorkerForTesting() {
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  if (ipc_worker_->PostWorkerTask(FROM_HERE, base::Closure([done] { done->set_value(); })))
    future.wait();
}
