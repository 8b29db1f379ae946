/*
 * Dispatches host notifications on the UI loop and builds the studio's outgoing live-session
 * messages. HandleNotifyCmds first rejects commands outside 0-19 and 100-106. It then tries the
 * table of notifications forwarded to the main window unchanged, then decodes the few that carry
 * records, and finally routes 100-106 to the conference receiver while those commands are claimed.
 * Each sender fills a record from IpcRecords, turns it into JSON and hands it to IPCClientManager.
 * Most go through PostMsg (queued, in order), a few through SendMsg (on the calling thread), and
 * one through the one-way channel. The claim flag is a process-wide atomic, so any thread may flip
 * it.
 */
#include "IpcNotifyMgr.h"

#include <atomic>

#include "HostLinkReceivers.h"
#include "IPCClientManager.h"
#include "IpcCmds.h"
#include "IpcRecords.h"
#include "UiTask.h"
#include "base/base64.h"

namespace {

// Starts claimed; only SetConferenceCommandsClaimed(false) releases 100-106 to the request
// manager.
std::atomic<bool> g_conference_claimed{true};

template <class T>
std::string ToJson(const T& record) {
  std::string text;
  ClassToJsonStr(&text, record, false);
  return text;
}

IPCClientManager* Ipc() { return IPCClientManager::instance(); }

template <class T>
T FromJson(const std::string& payload) {
  // The record starts from its member defaults before JsonValueToClass fills it; for example,
  // answer stays 0 unless the payload sets it.
  T record;
  JsonValueToClass(payload, &record);
  return record;
}

// The record of 500 ReqCreateLive, which 511 ReqLiveStartAndShare sends too.
ReqCreateLiveData CreateLiveRecord(const std::string& cid, const std::string& title, const std::string& coverUrl,
                                   int recordSeenLevel, int64_t orgId, int liveType, int startByPreview) {
  ReqCreateLiveData data;
  data.cid = cid;
  data.title = title;
  data.coverUrl = coverUrl;
  // Both 500 and 511 always send isLandscape 1.
  data.isLandscape = 1;
  data.recordSeenLevel = recordSeenLevel;
  data.orgId = orgId;
  data.liveType = liveType;
  data.startByPreview = startByPreview;
  return data;
}

// The notifications whose payload goes to the main window as it came.
struct WindowPayloadRoute {
  int cmd;
  void (IHostLinkMainWindow::*handler)(std::string);
};

// A command found here returns true even when there is no main window, so its payload is then
// dropped.
constexpr WindowPayloadRoute kWindowPayloadRoutes[] = {
    {InitLiveMetaInfo, &IHostLinkMainWindow::InitLiveMetaInfo},
    {SetLiveCreateSuccess, &IHostLinkMainWindow::SetLiveCreateSuccess},
    {SetLiveCreateFailed, &IHostLinkMainWindow::SetLiveCreateFailed},
    {SetLiveRecoveryInfo, &IHostLinkMainWindow::SetLiveRecoveryInfo},
    {SetLiveStopSuccess, &IHostLinkMainWindow::SetLiveStopSuccess},
    {SetLiveStopFailed, &IHostLinkMainWindow::SetLiveStopFailed},
    {SetGotNewConvMsg, &IHostLinkMainWindow::SetGotNewConvMsg},
    {SetLikesCount, &IHostLinkMainWindow::SetLikesCount},
    {SetViewsCount, &IHostLinkMainWindow::SetViewsCount},
    {SetLinkLivePush, &IHostLinkMainWindow::SetLinkLivePush},
    {SetReqLinkMic, &IHostLinkMainWindow::SetReqLinkMic},
    {InitLinkMicInfo, &IHostLinkMainWindow::InitLinkMicInfo},
};

}  // namespace

void IpcNotifyMgr::Init() {}
void IpcNotifyMgr::Uninit() {}

void IpcNotifyMgr::SetConferenceCommandsClaimed(bool claimed) { g_conference_claimed.store(claimed); }

bool IpcNotifyMgr::HandleNotifyCmds(int cmd, const std::string& payload) {
  // The main window is fetched only for the live-session range; for 101 window stays null, and
  // conference commands never use it.
  IHostLinkMainWindow* window = cmd <= 99 ? HostLinkMainWindow() : nullptr;
  // For example, 20, 99, 107 and 500 return false here, so DispatchMsg passes them on to the
  // request manager.
  if (cmd < 0 || cmd > 106 || (cmd >= 20 && cmd <= 99))
    return false;

  // 12 reaches this table only when TakeOnReceiveThread did not take it on the receive thread.
  for (const WindowPayloadRoute& route : kWindowPayloadRoutes) {
    if (route.cmd == cmd) {
      if (window) (window->*route.handler)(payload);
      return true;
    }
  }

  switch (cmd) {
    case SetBringToTop:
      if (window) window->SetBringToTop();
      return true;
    case SetBringToTopExceptShareScreen:
      if (window) window->SetBringToTopExceptShareScreen();
      return true;
    case ExitByHost:
      // No window check is done here because OnExitByHost looks the window up inside its own UI
      // task.
      Ipc()->OnExitByHost();
      return true;
    case StartLinkMicCall: {
      const auto data = FromJson<StartLinkMicCallData>(payload);
      if (IHostLinkMic* link_mic = HostLinkMic())
        link_mic->StartCall(data.uid, data.avatar_url, data.nick);
      return true;
    }
    case LinkMicAnswer: {
      const auto data = FromJson<LinkMicAnswerData>(payload);
      if (window)
        window->SetLinkMicInfo(data.cid, data.liveUuid, data.liveTitle);
      if (IHostLinkMic* link_mic = HostLinkMic())
        link_mic->Answer(data.answer == 1 ? 1 : 2);
      return true;
    }
    case LinkMicError: {
      const auto data = FromJson<LinkMicErrorData>(payload);
      if (window)
        window->HandleLinkMicError(data.scene, data.code, data.errMsg);
      return true;
    }
    case StartAndShareNtf: {
      const auto data = FromJson<StartAndShareNtfData>(payload);
      if (window)
        window->HandleStartAndShareNtf(data.answer != 0, data.cids);
      return true;
    }
    case ShareLiveCountChange: {
      const auto data = FromJson<ShareLiveCountData>(payload);
      if (window)
        window->HandleShareLiveCountChange(data.count);
      return true;
    }
    default:
      break;
  }

  if (cmd >= 100 && cmd <= 106) {
    // When unclaimed, returns false so the request manager gets a chance at 100-106.
    if (!g_conference_claimed.load())
      return false;
    IHostConference* conference = HostConference();
    // Claimed but with no conference receiver, the notification is consumed and dropped.
    if (conference == nullptr)
      return true;
    switch (cmd) {
      case ConfJoin: conference->OnIpcConfJoin(payload); break;
      case ConfMemberChanged: conference->OnIpcConfMemberChanged(payload); break;
      case ConfUserProfileChanged: conference->OnIpcConfUserProfileChanged(payload); break;
      case MemberCommand: conference->OnIpcMemberCommand(payload); break;
      case StartPublish: conference->OnIpcStartPublish(payload); break;
      case ConfTerminate: conference->OnIpcConfTerminate(payload); break;
      // AddMemberFinish ignores its payload.
      case AddMemberFinish: conference->OnIpcAddMemberFinish(); break;
      default: break;
    }
    return true;
  }
  return false;
}

void IpcNotifyMgr::ReqCreateLive(int liveType, const std::string& cid, int64_t orgId, const std::string& title,
                                 const std::string& coverUrl, int recordSeenLevel, int startByPreview,
                                 const std::vector<std::string>& shareToCids) {
  ReqCreateLiveData data = CreateLiveRecord(cid, title, coverUrl, recordSeenLevel, orgId, liveType, startByPreview);
  // Only 500 carries share targets; 511 leaves shareToCids empty.
  data.shareToCids = shareToCids;
  Ipc()->PostMsg(IPC_CMDS::ReqCreateLive, ToJson(data));
}

void IpcNotifyMgr::ReqStopLive(int liveType, const std::string& cid, int64_t orgId, const std::string& liveUuid) {
  ReqStopLiveData data;
  data.cid = cid;
  data.liveUuid = liveUuid;
  data.liveType = liveType;
  data.orgId = orgId;
  // SendMsg writes on the calling thread, so 501 does not wait behind messages still queued by
  // PostMsg.
  Ipc()->SendMsg(IPC_CMDS::ReqStopLive, ToJson(data));
}

void IpcNotifyMgr::ReqLiveShare(int x, int y) {
  ReqLiveShareData data;
  data.x = x;
  data.y = y;
  Ipc()->PostMsg(IPC_CMDS::ReqLiveShare, ToJson(data));
}

void IpcNotifyMgr::ReqLiveLinkCmd(const std::string& command, const std::string& channelId,
                                  const std::string& seqId, const std::string& data) {
  ReqLiveLinkCmdData record;
  record.command = command;
  record.channelId = channelId;
  record.seqId = seqId;
  // The raw signalling bytes are base64-encoded to fit a JSON string; LoggedText reports only this
  // encoded length.
  record.base64Data = base::Base64Encode(data);
  Ipc()->PostMsg(IPC_CMDS::ReqLiveLinkCmd, ToJson(record));
}

void IpcNotifyMgr::ReqReceiveLinkMicCall(const std::string& anchor_id, const std::string& cid,
                                         const std::string& liveUuid) {
  ReqReceiveLinkMicCallData data;
  data.anchor_id = anchor_id;
  data.cid = cid;
  data.liveUuid = liveUuid;
  Ipc()->PostMsg(IPC_CMDS::ReqReceiveLinkMicCall, ToJson(data));
}

// The payload is not JSON: it is the literal word close, or an empty string.
void IpcNotifyMgr::NtfLinkMicStop(bool close) { Ipc()->PostMsg(IPC_CMDS::NtfLinkMicStop, close ? "close" : ""); }

void IpcNotifyMgr::ReqBILog(const NtfBILogReq& req) { Ipc()->PostMsg(IPC_CMDS::ReqBILog, ToJson(req)); }

void IpcNotifyMgr::ReqQMUpload(const NtfQMUploadReq& req) {
  // Called on library threads while the window lives on the UI thread: the
  // existence check and the hand-over happen together on the UI loop.
  hostlink::PostUiTask([req] {
    if (IHostLinkMainWindow* window = HostLinkMainWindow())
      window->ReqQMUpload(req);
  });
}

void IpcNotifyMgr::ReqUploadQMs(const NtfQMUploadCache& cache) { Ipc()->PostMsg(IPC_CMDS::ReqUploadQMs, ToJson(cache)); }

// 510 has three paths: queued on ipc_worker, written on the calling thread, or queued and sent
// through the one-way channel.
void IpcNotifyMgr::ReqUploadQMsSync(const NtfQMUploadCache& cache) { Ipc()->SendMsg(IPC_CMDS::ReqUploadQMs, ToJson(cache)); }

void IpcNotifyMgr::ReqUploadQMsWithOneWay(const NtfQMUploadCache& cache) {
  Ipc()->PostOneWayMsg(IPC_CMDS::ReqUploadQMs, ToJson(cache));
}

void IpcNotifyMgr::NtfCancelCall() {
  Ipc()->PostMsg(IPC_CMDS::NtfCancelCall, "");
  // The cancel is only queued when OnChannelError runs, which posts a UI task to the main window's
  // error handler.
  Ipc()->OnChannelError();
}

void IpcNotifyMgr::ReqLiveStartAndShare(const std::string& cid, const std::string& title,
                                        const std::string& coverUrl, int recordSeenLevel) {
  // For 511, orgId, liveType and startByPreview are 0 and shareToCids stays empty.
  const ReqCreateLiveData data = CreateLiveRecord(cid, title, coverUrl, recordSeenLevel, 0, 0, 0);
  Ipc()->PostMsg(IPC_CMDS::ReqLiveStartAndShare, ToJson(data));
}

void IpcNotifyMgr::ReqConfirmStartAndShare() { Ipc()->PostMsg(IPC_CMDS::ReqConfirmStartAndShare, ""); }

void IpcNotifyMgr::ReqCheckStartOrShare() { Ipc()->PostMsg(IPC_CMDS::ReqCheckStartOrShare, ""); }

void IpcNotifyMgr::NtfFrameDropInfo(const NtfFrameDrop& drop) { Ipc()->PostMsg(IPC_CMDS::NtfFrameDropInfo, ToJson(drop)); }

// Written on the calling thread, like 501 and the synchronous 510.
void IpcNotifyMgr::NtfMainframeShow() { Ipc()->SendMsg(IPC_CMDS::NtfMainframeShow, ""); }

void IpcNotifyMgr::NtfSendMessageToGroup(const NtfSendMessage& message) {
  Ipc()->PostMsg(IPC_CMDS::NtfSendMessageToGroup, ToJson(message));
}

void IpcNotifyMgr::NtfStreamSuccess() { Ipc()->PostMsg(IPC_CMDS::NtfStreamSuccess, ""); }
