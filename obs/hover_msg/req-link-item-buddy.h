// One row of the link-mic anchor's applicant list: round avatar, nick and a
// button that calls the applicant or, while that applicant is being called or
// in the call, ends the call.
// Thread: UI thread only.
#pragma once

#include <QWidget>

#include <string>

#include "LinkMicPanelHost.h"

class QLabel;
class QPushButton;

class ReqLinkItemBuddy : public QWidget {
  Q_OBJECT

 public:
  explicit ReqLinkItemBuddy(QWidget* parent = nullptr);

  // Stores open id and avatar URL, shows the nick (as plain text) and fills
  // the avatar from the main window's cache or fetches it.
  void SetUserInfo(const std::string& openId, const std::string& avatarUrl, const std::string& nick);
  void UpdateAvatar(const std::string& bytes);
  void UpdateLinkMicStatus(LinkMicStatus status, int countdown);
  void UpdateCallingAvatar(int countdown);

  std::string GetOpenId() const { return openId; }
  std::string GetAvatarUrl() const { return avatarUrl; }
  std::string GetNick() const;
  QLabel* GetAvatarLabel() const { return avatarLabel; }
  QLabel* GetNickLabel() const { return nickLabel; }
  QPushButton* GetCallButton() const { return callBtn; }
  LinkMicStatus GetStatus() const { return status; }

 public slots:
  void on_callBtn_clicked();

 private:
  QLabel* avatarLabel = nullptr;
  QLabel* nickLabel = nullptr;
  QPushButton* callBtn = nullptr;
  std::string openId;
  std::string avatarUrl;
  LinkMicStatus status = LinkMicStatus::Idle;
};
