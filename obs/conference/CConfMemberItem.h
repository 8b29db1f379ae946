// One row of the conference member list: avatar, name and status line of a
// member, the call button and the row menu (mute, remove, end or hang up).
// UI thread only.
#pragma once

#include <QChar>
#include <QString>
#include <QWidget>

#include <string>

#include "CConferenceManager.h"

class QMenu;
class QWidgetAction;

namespace Ui {
class ConfMemberItem;
}

class CConfMemberItem : public QWidget {
  Q_OBJECT

 public:
  explicit CConfMemberItem(QWidget* parent);
  ~CConfMemberItem() override;

  CConfMemberItem(const CConfMemberItem&) = delete;
  CConfMemberItem& operator=(const CConfMemberItem&) = delete;

  void set_uid(const std::string& uid) { uid_ = uid; }
  std::string uid() const { return uid_; }
  // Shown as plain text: a name is outside text.
  void set_nick(const std::string& nick);
  std::string nick() const { return nick_; }
  // Decoded by Qt's picture loader; undecodable bytes show an empty picture.
  void set_avatar_data(const std::string& bytes);
  std::string avatar_data() const { return avatar_data_; }
  void set_status(ConfMemberStatus status, ConfMemberSubStatus sub, const std::string& description);
  ConfMemberStatus status() const { return status_; }
  void set_mute(bool mute) { mute_ = mute; }
  bool mute() const { return mute_; }
  void set_camera_mute(bool mute) { camera_mute_ = mute; }
  bool camera_mute() const { return camera_mute_; }

  Ui::ConfMemberItem* Form() const { return ui_; }

 public slots:
  void on_btnMore_clicked();
  void on_btnCall_clicked();
  void on_mute_action();
  void on_kick_action();
  void on_hungup_action();
  QWidgetAction* add_more_menu_item(QMenu* menu, QChar glyph, const QString& text);

 private:
  Ui::ConfMemberItem* ui_ = nullptr;
  std::string uid_;
  std::string avatar_data_;
  std::string nick_;
  ConfMemberStatus status_ = 0;
  bool mute_ = false;
  bool camera_mute_ = false;
};
