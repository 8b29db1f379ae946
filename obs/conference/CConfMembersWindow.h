// The conference member list: the joined and the not-joined members in two
// tabs, one CConfMemberItem a row, and the buttons to call, add, mute all.
// The conference manager's roster fills it through IConfMembersWindow.
// UI thread only.
#pragma once

#include <QDialog>
#include <QPoint>

#include <string>

#include "CConferenceManager.h"
#include "ConfWindowInterfaces.h"

class CConfMemberItem;
class QListWidget;

namespace Ui {
class ConfMembers;
}

enum ConfMembersTab : int { kConfMembersJoined = 0, kConfMembersUnjoined = 1 };

class CConfMembersWindow : public QDialog, public IConfMembersWindow {
  Q_OBJECT

 public:
  explicit CConfMembersWindow(QWidget* parent);
  ~CConfMembersWindow() override;

  CConfMembersWindow(const CConfMembersWindow&) = delete;
  CConfMembersWindow& operator=(const CConfMembersWindow&) = delete;

  void AddJoinedMember(const std::string& uid, const ConfMemberProfile& profile) override;
  void RemoveJoinedMember(const std::string& uid) override;
  void AddUnjoinedMember(const std::string& uid, const ConfMemberProfile& profile) override;
  void RemoveUnjoinedMember(const std::string& uid) override;
  void UpdateMemberInfo(const std::string& uid, const ConfMemberProfile& profile) override;
  void UpdateMemberMuteStatus(StreamTrack track, const std::string& uid, bool muted);
  void UpdateMemberItem(CConfMemberItem* item, const ConfMemberProfile& profile);
  void BringToTop();
  void SwitchTap(ConfMembersTab tab);

  // The first row of that tab's list with this uid, else null.
  CConfMemberItem* FindItem(ConfMembersTab tab, const std::string& uid) const;
  int RowCount(ConfMembersTab tab) const;
  bool IsMuteAll() const { return mute_all_; }
  Ui::ConfMembers* Form() const { return ui_; }

 private slots:
  void on_closeButton_clicked();
  void onTabChanged(int index);
  void on_btnMuteAll_clicked();
  void on_btnCallAll_clicked();
  void on_btnAddMember_clicked();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QListWidget* List(ConfMembersTab tab) const;
  void AddMember(ConfMembersTab tab, const std::string& uid, const ConfMemberProfile& profile);
  void RemoveMember(ConfMembersTab tab, const std::string& uid);
  void UpdateTabText(ConfMembersTab tab);

  Ui::ConfMembers* ui_ = nullptr;
  QPoint drag_anchor_;
  bool mute_all_ = false;
};
