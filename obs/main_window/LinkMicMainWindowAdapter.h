// The main window as the link-mic facade's window (ILinkMicMainWindow).
// UI thread only.
#pragma once

#include "LinkMicMainWindow.h"

// A forward declaration is enough, because the header holds only a pointer.
class OBSBasic;

// Holds a non-owning pointer to the main window and dereferences it in every method without a
// check. The window must therefore be non-null and outlive the adapter.
class LinkMicMainWindowAdapter : public ILinkMicMainWindow {
 public:
  explicit LinkMicMainWindowAdapter(OBSBasic* main) : main_(main) {}
  LinkMicMainWindowAdapter(const LinkMicMainWindowAdapter&) = delete;
  LinkMicMainWindowAdapter& operator=(const LinkMicMainWindowAdapter&) = delete;

  void GetLiveMetaIds(std::string* cid, std::string* liveUuid) const override;
  bool AskYesNo(const char* textKey, const char* titleKey) override;
  void ShowRejectByPeer() override;
  void UpdateHoverMsgWndStatus(LinkMicStatus status, int countdown) override;
  void UpdateCalleeInfo(const std::string& userId, const std::string& nick, const std::string& avatarUrl) override;
  void UpdateCalleeAvatar(const std::string& bytes) override;
  void ResetCalleeAvatar() override;
  void ShowLinkliveWnd() override;
  void CloseLinkliveWnd() override;
  void SwitchRemoteLayout(bool on) override;
  obs_source* GetRemoteSource() const override;
  void StopLinkMicAsFans(bool close) override;
  void ChangeLiveMode(int mode) override;
  void ShowHoverMsgWnd() override;
  void ShowFansEndCallNotify() override;
  void SetLinkmicKbps(int kbps) override;
  bool GetSendRateInited() const override;
  void SetSendRateInited(bool inited) override;
  void SetFansCallInited() override;

 private:
  // Set only by the constructor; the adapter never deletes it.
  OBSBasic* main_;
};
