// The main window's side of the link-mic panels: the avatar cache, the call
// control the applicant rows and the call card reach through it, and the
// call state handed on to the remote window and the comment panel.
#include "HoverMsgWidget.h"
#include "HoverRemoteWidget.h"
#include "hostlink/IpcNotifyMgr.h"
#include "hostlink/IpcRecords.h"
#include "hostlink/IPCClientManager.h"
#include "hostlink/HostLinkReceivers.h"
#include "window-basic-main.h"

// HostLinkMic() can be null, and every call-facing method here checks it: queries fall back to
// Idle or an empty id, and commands do nothing.
LinkMicStatus OBSBasic::GetLinkMicStatus() const {
  IHostLinkMic* linkMic = HostLinkMic();
  return linkMic ? linkMic->GetLinkMicStatus() : LinkMicStatus::Idle;
}

std::string OBSBasic::GetRemoteUserId() const {
  IHostLinkMic* linkMic = HostLinkMic();
  return linkMic ? linkMic->GetRemoteUserId() : std::string();
}

void OBSBasic::StartLinkMicCall(const std::string& userId, const std::string& avatarUrl, const std::string& nick) {
  if (IHostLinkMic* linkMic = HostLinkMic()) linkMic->StartCall(userId, avatarUrl, nick);
}

void OBSBasic::StopLinkMicCall(bool notifyPeer) {
  if (IHostLinkMic* linkMic = HostLinkMic()) linkMic->StopLinkMic(notifyPeer);
}

// A miss returns an empty string, so a caller cannot tell a missing url from one cached with empty
// bytes.
std::string OBSBasic::GetAvatarUrlCache(const std::string& url) const {
  auto it = avatarUrlCache.find(url);
  return it == avatarUrlCache.end() ? std::string() : it->second;
}

// A second store for the same url replaces the earlier bytes.
void OBSBasic::SetAvatarUrlCache(const std::string& url, const std::string& bytes) { avatarUrlCache[url] = bytes; }

void OBSBasic::UpdateReqlinkAvatar(const std::string& openId, const std::string& bytes) {
  if (hoverMessages) hoverMessages->UpdateReqlinkAvatar(openId, bytes);
}

// Takes the same path as StartLinkMicCall, passing the openId as the user id to StartCall.
void OBSBasic::KivoCall(const std::string& openId, const std::string& avatarUrl, const std::string& nick) {
  if (IHostLinkMic* linkMic = HostLinkMic()) linkMic->StartCall(openId, avatarUrl, nick);
}

// The request is dropped when the IPC client has no notify manager.
void OBSBasic::ReqBILogKey(const std::string& gmKey) {
  NtfBILogReq req;
  req.gm_key = gmKey;
  if (auto notify = IPCClientManager::instance()->GetNotifyMgr()) notify->ReqBILog(req);
}

bool OBSBasic::AskYesNo(const QString& text, const QString& title) { return IsYesByQMessageBox(this, text, title); }

// The remote window and the comment panel each get the same status and countdown, so both show one
// call state.
void OBSBasic::UpdateHoverMsgWndStatus(LinkMicStatus status, int countdown) {
  if (remoteWindow) remoteWindow->UpdateLinkliveWndStatus(status, countdown);
  if (hoverMessages) hoverMessages->UpdateLinkliveWndStatus(status, countdown);
}

// Only the comment panel gets the id and avatar url; the remote window gets just the nick and
// receives its avatar bytes later through UpdateCalleeAvatar.
void OBSBasic::UpdateCalleeInfo(const std::string& userId, const std::string& nick, const std::string& avatarUrl) {
  if (hoverMessages) hoverMessages->UpdateCalleeInfo(userId, nick, avatarUrl);
  if (remoteWindow) remoteWindow->UpdateCalleeNick(nick);
}

void OBSBasic::UpdateCalleeAvatar(const std::string& bytes) {
  if (remoteWindow) remoteWindow->UpdateCalleeAvatar(bytes);
}

void OBSBasic::ResetCalleeAvatar() {
  if (remoteWindow) remoteWindow->ResetCalleeAvatar();
}

void OBSBasic::ShowRejectByPeer() { ShowToast(GetString("Sorvi.ToastLinkMicRejectByPeer")); }

void OBSBasic::ShowFansEndCallNotify() { ShowToast(GetString("Sorvi.ToastLinkMicCancelbyFans")); }

// Removes the applicant's row from the comment panel, keyed by openId; nothing happens without the
// panel.
void OBSBasic::RemoveReqLinkApply(const std::string& openId) {
  if (hoverMessages) hoverMessages->RemoveReqLinkItem(openId);
}
