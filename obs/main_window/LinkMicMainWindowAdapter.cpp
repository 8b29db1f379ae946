/*
 * Each ILinkMicMainWindow method forwards to the same-named method of the main window, with two
 * exceptions. GetLiveMetaIds splits the live meta info into two out-parameters. AskYesNo turns
 * both keys into text and opens the yes/no box with the main window as parent. Every method
 * dereferences main_ without a check.
 */
#include "LinkMicMainWindowAdapter.h"

#include "window-basic-main.h"

void LinkMicMainWindowAdapter::GetLiveMetaIds(std::string* cid, std::string* liveUuid) const {
  // Both out-pointers must be non-null; the two fields come from the one value read here.
  const LiveMetaInfo info = main_->GetLiveMetaInfo();
  *cid = info.cid;
  *liveUuid = info.liveUuid;
}

bool LinkMicMainWindowAdapter::AskYesNo(const char* textKey, const char* titleKey) {
  // Both keys go through the main window's GetString, and the box's answer is returned as is.
  return main_->IsYesByQMessageBox(main_, main_->GetString(textKey), main_->GetString(titleKey));
}

void LinkMicMainWindowAdapter::ShowRejectByPeer() { main_->ShowRejectByPeer(); }

void LinkMicMainWindowAdapter::UpdateHoverMsgWndStatus(LinkMicStatus status, int countdown) {
  main_->UpdateHoverMsgWndStatus(status, countdown);
}

void LinkMicMainWindowAdapter::UpdateCalleeInfo(const std::string& userId, const std::string& nick,
                                                const std::string& avatarUrl) {
  main_->UpdateCalleeInfo(userId, nick, avatarUrl);
}

void LinkMicMainWindowAdapter::UpdateCalleeAvatar(const std::string& bytes) { main_->UpdateCalleeAvatar(bytes); }
void LinkMicMainWindowAdapter::ResetCalleeAvatar() { main_->ResetCalleeAvatar(); }
void LinkMicMainWindowAdapter::ShowLinkliveWnd() { main_->ShowLinkliveWnd(); }
void LinkMicMainWindowAdapter::CloseLinkliveWnd() { main_->CloseLinkliveWnd(); }
void LinkMicMainWindowAdapter::SwitchRemoteLayout(bool on) { main_->SwitchRemoteLayout(on); }
obs_source* LinkMicMainWindowAdapter::GetRemoteSource() const { return main_->GetRemoteSource(); }
void LinkMicMainWindowAdapter::StopLinkMicAsFans(bool close) { main_->StopLinkMicAsFans(close); }
void LinkMicMainWindowAdapter::ChangeLiveMode(int mode) { main_->ChangeLiveMode(mode); }
void LinkMicMainWindowAdapter::ShowHoverMsgWnd() { main_->ShowHoverMsgWnd(); }
void LinkMicMainWindowAdapter::ShowFansEndCallNotify() { main_->ShowFansEndCallNotify(); }
void LinkMicMainWindowAdapter::SetLinkmicKbps(int kbps) { main_->SetLinkmicKbps(kbps); }
bool LinkMicMainWindowAdapter::GetSendRateInited() const { return main_->GetSendRateInited(); }
void LinkMicMainWindowAdapter::SetSendRateInited(bool inited) { main_->SetSendRateInited(inited); }
void LinkMicMainWindowAdapter::SetFansCallInited() { main_->SetFansCallInited(); }
