// What the link-mic facade calls of the studio main window. The main window
// registers an implementation with its QObject; the accessor reads null
// before it is registered and once that object is destroyed ("no main
// window"). Register, unregister, read and call on the UI thread only.
#pragma once

#include <string>

#include "LinkMicStatus.h"

class QObject;
class QString;
struct obs_source;

class ILinkMicMainWindow {
 public:
  virtual ~ILinkMicMainWindow() = default;

  // The stored live meta information (host notification 0): its cid and liveUuid.
  virtual void GetLiveMetaIds(std::string* cid, std::string* liveUuid) const = 0;
  // Modal question with Yes and No; true for Yes. Texts are locale keys.
  virtual bool AskYesNo(const char* textKey, const char* titleKey) = 0;
  virtual void ShowRejectByPeer() = 0;
  virtual void UpdateHoverMsgWndStatus(LinkMicStatus status, int countdown) = 0;
  virtual void UpdateCalleeInfo(const std::string& userId, const std::string& nick, const std::string& avatarUrl) = 0;
  virtual void UpdateCalleeAvatar(const std::string& bytes) = 0;
  virtual void ResetCalleeAvatar() = 0;
  virtual void ShowLinkliveWnd() = 0;
  virtual void CloseLinkliveWnd() = 0;
  virtual void SwitchRemoteLayout(bool on) = 0;
  virtual obs_source* GetRemoteSource() const = 0;
  virtual void StopLinkMicAsFans(bool close) = 0;
  virtual void ChangeLiveMode(int mode) = 0;
  virtual void ShowHoverMsgWnd() = 0;
  // Toast "Sorvi.ToastLinkMicCancelbyFans".
  virtual void ShowFansEndCallNotify() = 0;
  // The send rate of the status bar (kb/s) and whether a first report came.
  virtual void SetLinkmicKbps(int kbps) = 0;
  virtual bool GetSendRateInited() const = 0;
  virtual void SetSendRateInited(bool inited) = 0;
  // The anchor's call has reached this guest process.
  virtual void SetFansCallInited() = 0;
};

void SetLinkMicMainWindow(QObject* owner, ILinkMicMainWindow* window);
ILinkMicMainWindow* LinkMicMainWindow();
// The main window's object (its slots are invoked by name), or null when
// there is no main window.
QObject* LinkMicMainWindowObject();
