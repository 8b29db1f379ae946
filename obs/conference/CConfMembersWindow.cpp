/*
 * Keeps the conference roster in two list widgets, one per tab. Each list entry carries a
 * CConfMemberItem as its item widget. Rows are found by a linear scan for the uid. After each add
 * or remove, the tab title is rewritten with its row count. Whenever the frameless dialog is shown
 * or hidden, it tells the manager, which keeps the members button in step. Its buttons send call,
 * add and mute-all requests through the manager and log each click. It is dragged by its title
 * strip.
 */
#include "CConfMembersWindow.h"

#include <QListWidget>
#include <QListWidgetItem>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>

#include <obs/util/base.h>

#include "CConfMemberItem.h"
#include "ConfMembersResources.h"
#include "IPCClientManager.h"
#include "IpcNotifyMgr.h"
#include "IpcRecords.h"
#include "base/switches.h"
#include "ui_CConfMembersWindow.h"

namespace {

void ReportClick(const char* gm_key) {
  NtfBILogReq req;
  req.gm_key = gm_key;
  IPCClientManager::instance()->GetNotifyMgr()->ReqBILog(req);
}

bool IsCaller() { return switches::HasSwitch(switches::kConfAsCaller); }

}  // namespace

CConfMembersWindow::CConfMembersWindow(QWidget* parent) : QDialog(parent) {
  EnsureConfMembersResources();
  // Without a system frame, moving the dialog is left to the mouse handlers below.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  ui_ = new Ui::ConfMembers;
  ui_->setupUi(this);
  for (QListWidget* list : {ui_->joinMemberListWidget, ui_->unjoinedMemberListWidget}) {
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFocusPolicy(Qt::NoFocus);
  }
  // Both titles start with a count of 0.
  UpdateTabText(kConfMembersJoined);
  UpdateTabText(kConfMembersUnjoined);
  // Hidden at start because onTabChanged runs only on a change of tab. This assumes the form opens
  // on the joined tab.
  ui_->btnCallAll->hide();
  ui_->btnMuteAll->setVisible(IsCaller());
  connect(ui_->tabWidget, &QTabWidget::currentChanged, this, &CConfMembersWindow::onTabChanged);
}

CConfMembersWindow::~CConfMembersWindow() { delete ui_; }

QListWidget* CConfMembersWindow::List(ConfMembersTab tab) const {
  // Any value other than kConfMembersJoined selects the not-joined list.
  return tab == kConfMembersJoined ? ui_->joinMemberListWidget : ui_->unjoinedMemberListWidget;
}

CConfMemberItem* CConfMembersWindow::FindItem(ConfMembersTab tab, const std::string& uid) const {
  QListWidget* list = List(tab);
  for (int i = 0; i < list->count(); ++i) {
    auto* row = qobject_cast<CConfMemberItem*>(list->itemWidget(list->item(i)));
    if (row && row->uid() == uid) return row;
  }
  return nullptr;
}

int CConfMembersWindow::RowCount(ConfMembersTab tab) const { return List(tab)->count(); }

void CConfMembersWindow::UpdateTabText(ConfMembersTab tab) {
  const char* key = tab == kConfMembersJoined ? "Conf.Members.Joined" : "Conf.Members.Unjoined";
  // The tab value is used as the tab index, so the enum values must match the tab order. With
  // three rows the title reads "<label>(3)".
  ui_->tabWidget->setTabText(
      tab, QString("%1(%2)").arg(QString::fromStdString(ConfText(key))).arg(List(tab)->count()));
}

void CConfMembersWindow::AddMember(ConfMembersTab tab, const std::string& uid, const ConfMemberProfile& profile) {
  const char* name = tab == kConfMembersJoined ? "AddJoinedMember" : "AddUnjoinedMember";
  // The empty check and the new row use profile.user_id, but the lookup uses uid. Later FindItem
  // calls find a new row by profile.user_id.
  if (profile.user_id.empty()) {
    blog(LOG_WARNING, "CConfMembersWindow::%s, uid=null", name);
    return;
  }
  // A duplicate add updates the existing row instead of adding a second one.
  if (CConfMemberItem* row = FindItem(tab, uid)) {
    UpdateMemberItem(row, profile);
    blog(LOG_INFO, "CConfMembersWindow::%s, uid exist, uid=%s", name, uid.c_str());
    return;
  }
  auto* row = new CConfMemberItem(nullptr);
  row->set_uid(profile.user_id);
  UpdateMemberItem(row, profile);
  // A new joined row shows neither status line nor call button, whatever
  // the profile says; a row already there follows its profile.
  if (tab == kConfMembersJoined) row->set_status(3, profile.sub_status, profile.reject_description);
  QListWidget* list = List(tab);
  auto* item = new QListWidgetItem(list);
  // Every row gets the same fixed size. setItemWidget makes the list the owner of the parentless
  // row.
  item->setSizeHint(QSize(258, 48));
  list->setItemWidget(item, row);
  UpdateTabText(tab);
}

void CConfMembersWindow::RemoveMember(ConfMembersTab tab, const std::string& uid) {
  QListWidget* list = List(tab);
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    auto* row = qobject_cast<CConfMemberItem*>(list->itemWidget(item));
    // Only the first row with this uid is removed.
    if (!row || row->uid() != uid) continue;
    // Row and item go at once (the list deletes the row with its item).
    delete list->takeItem(i);
    break;
  }
  // The title is rewritten even when no row matched.
  UpdateTabText(tab);
}

void CConfMembersWindow::AddJoinedMember(const std::string& uid, const ConfMemberProfile& profile) {
  AddMember(kConfMembersJoined, uid, profile);
}

void CConfMembersWindow::AddUnjoinedMember(const std::string& uid, const ConfMemberProfile& profile) {
  AddMember(kConfMembersUnjoined, uid, profile);
}

void CConfMembersWindow::RemoveJoinedMember(const std::string& uid) { RemoveMember(kConfMembersJoined, uid); }

void CConfMembersWindow::RemoveUnjoinedMember(const std::string& uid) { RemoveMember(kConfMembersUnjoined, uid); }

void CConfMembersWindow::UpdateMemberInfo(const std::string& uid, const ConfMemberProfile& profile) {
  CConfMemberItem* row = FindItem(kConfMembersJoined, uid);
  // The joined tab is searched first, and a uid with no row is ignored.
  if (!row) row = FindItem(kConfMembersUnjoined, uid);
  if (row) UpdateMemberItem(row, profile);
}

void CConfMembersWindow::UpdateMemberMuteStatus(StreamTrack track, const std::string& uid, bool muted) {
  CConfMemberItem* row = FindItem(kConfMembersJoined, uid);
  if (!row) row = FindItem(kConfMembersUnjoined, uid);
  if (!row) return;
  // Only the row's flag changes here, and any track other than audio counts as the camera. The
  // row's menu reads the flag the next time it is built.
  if (track == STREAM_TRACK_AUDIO)
    row->set_mute(muted);
  else
    row->set_camera_mute(muted);
}

void CConfMembersWindow::UpdateMemberItem(CConfMemberItem* item, const ConfMemberProfile& profile) {
  if (!item) return;
  // An empty name or picture address leaves the row's current value in place.
  if (!profile.nick.empty()) item->set_nick(profile.nick);
  if (!profile.header_image.empty()) {
    CConferenceManager* mgr = CConferenceManager::instance();
    const std::string data = mgr->GetAvatarDataFromCache(profile.header_image);
    if (!data.empty())
      item->set_avatar_data(data);
    else
      mgr->FetchAvatarDataFromUrl(profile.user_id, profile.header_image);
  }
  // An attend status of 0 leaves the status as it was. The mute flag is always overwritten, so any
  // mic status other than 1 clears it.
  if (profile.attend_status != 0) item->set_status(profile.attend_status, profile.sub_status, profile.reject_description);
  item->set_mute(profile.mic_status == 1);
}

void CConfMembersWindow::BringToTop() {
  show();
  raise();
  activateWindow();
  // Clears only the minimized bit and keeps the maximized or full-screen state.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
}

void CConfMembersWindow::SwitchTap(ConfMembersTab tab) { ui_->tabWidget->setCurrentIndex(tab); }

void CConfMembersWindow::on_closeButton_clicked() { hide(); }

void CConfMembersWindow::onTabChanged(int index) {
  if (index == kConfMembersUnjoined) {
    ui_->btnCallAll->show();
    ui_->btnMuteAll->hide();
  } else if (index == kConfMembersJoined) {
    ui_->btnCallAll->hide();
    // On the joined tab, mute-all reappears only for a caller. Indexes other than 0 and 1 change
    // nothing.
    if (IsCaller()) ui_->btnMuteAll->show();
  }
}

void CConfMembersWindow::on_btnMuteAll_clicked() {
  blog(LOG_INFO, "on_btnMuteAll_clicked");
  ReportClick("conference_mute_all_click");
  // The toggle is local and never read back from the manager. The first click mutes everyone and
  // relabels the button "UnMute", and the next click reverses both.
  mute_all_ = !mute_all_;
  ui_->btnMuteAll->setText(QString::fromStdString(ConfText(mute_all_ ? "Conf.Members.UnMute" : "Conf.Members.MuteAll")));
  CConferenceManager::instance()->MuteRemoteUsersAll(STREAM_TRACK_AUDIO, mute_all_);
}

void CConfMembersWindow::on_btnCallAll_clicked() {
  blog(LOG_INFO, "on_btnCallAll_clicked");
  ReportClick("conference_call_all_click");
  CConferenceManager* mgr = CConferenceManager::instance();
  // The recall list comes from the manager's roster, not from the rows shown in this tab.
  mgr->ReqRecall(mgr->GetUnJoinedUids());
}

void CConfMembersWindow::on_btnAddMember_clicked() {
  blog(LOG_INFO, "on_btnAddMember_clicked");
  ReportClick("conference_add_member_click");
  CConferenceManager* mgr = CConferenceManager::instance();
  mgr->ReqAddMember(mgr->GetAllUids());
}

void CConfMembersWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs after each show, so the main window's members button stays checked while the list is
  // visible.
  CConferenceManager::instance()->SetMembersBtnChecked(true);
}

void CConfMembersWindow::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  CConferenceManager::instance()->SetMembersBtnChecked(false);
}

void CConfMembersWindow::mousePressEvent(QMouseEvent* event) {
  // The anchor is the press point inside the dialog. For example, a press at (40, 10) and a cursor
  // later at (500, 300) on screen put the dialog's corner at (460, 290).
  drag_anchor_ = event->localPos().toPoint();
  QDialog::mousePressEvent(event);
}

void CConfMembersWindow::mouseMoveEvent(QMouseEvent* event) {
  // Only within the title strip; buttons are not checked.
  if (event->localPos().toPoint().y() > ui_->titleWidget->height()) return;
  move(event->screenPos().toPoint() - drag_anchor_);
}
