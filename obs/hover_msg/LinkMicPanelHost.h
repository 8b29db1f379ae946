// What the link-mic side of the comment panel and its applicant rows need of
// the studio's main window and the link-mic facade behind it. The main window
// implements it; the panel reaches it through the application's main window,
// so "no main window" and "no host" are the same case.
// Thread: UI thread only.
#pragma once

#include <QString>

#include <string>

#include "LinkMicStatus.h"

class QWidget;

class LinkMicPanelHost {
 public:
  virtual ~LinkMicPanelHost() = default;

  // The link-mic facade (KivoMgr) as the panel uses it.
  virtual LinkMicStatus GetLinkMicStatus() const = 0;
  virtual std::string GetRemoteUserId() const = 0;
  virtual void StartLinkMicCall(const std::string& userId, const std::string& avatarUrl, const std::string& nick) = 0;
  virtual void StopLinkMicCall(bool notifyPeer) = 0;

  // The main window's own link-mic services.
  virtual std::string GetAvatarUrlCache(const std::string& url) const = 0;
  virtual void SetAvatarUrlCache(const std::string& url, const std::string& bytes) = 0;
  virtual void UpdateReqlinkAvatar(const std::string& openId, const std::string& bytes) = 0;
  virtual void KivoCall(const std::string& openId, const std::string& avatarUrl, const std::string& nick) = 0;
  // Host command 508 with the key and an empty go_key.
  virtual void ReqBILogKey(const std::string& gmKey) = 0;
  virtual bool AskYesNo(const QString& text, const QString& title) = 0;
};

// The running main window's link-mic services, or null.
LinkMicPanelHost* GetLinkMicPanelHost();
