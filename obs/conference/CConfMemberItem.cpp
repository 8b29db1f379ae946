/*
 * Shows one conference member as a list row and turns its buttons into requests to the conference
 * manager. The setters keep their value in a field and then update the form, so the getters give
 * back what was last set. The status decides whether the status line and call button are visible
 * and which text the line shows. The more button builds a menu at each click. Each menu action
 * sends a mute, remove or hang-up request. The row's flags change only through its setters.
 */
#include "CConfMemberItem.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QWidgetAction>

#include <obs/util/base.h>

#include "ConfMembersResources.h"
#include "IPCClientManager.h"
#include "ConfMoreMenu.h"
#include "IconFontHelper.h"
#include "IpcNotifyMgr.h"
#include "IpcRecords.h"
#include "QtWrappers.h"
#include "base/switches.h"
#include "ui_CConfMemberItem.h"

CConfMemberItem::CConfMemberItem(QWidget* parent) : QWidget(parent) {
  EnsureConfMembersResources();
  ui_ = new Ui::ConfMemberItem;
  ui_->setupUi(this);
  // The row's own background (and its hover colour) from its style sheet.
  setAttribute(Qt::WA_StyledBackground);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::NoFocus);
  // The more button is a glyph button of 24 pixels. The code point is passed through unchanged.
  IconFontHelper::instance().SetIcon(ui_->btnMore, QChar(0xE926), 24);
  // By hand: the menu slots look like the form's automatic connections.
  connect(ui_->btnMore, &QPushButton::clicked, this, &CConfMemberItem::on_btnMore_clicked);
  connect(ui_->btnCall, &QPushButton::clicked, this, &CConfMemberItem::on_btnCall_clicked);
  // Only a caller sees the more button. set_status can hide it later, and nothing here shows it
  // again.
  if (!switches::HasSwitch(switches::kConfAsCaller)) ui_->btnMore->hide();
}

CConfMemberItem::~CConfMemberItem() { delete ui_; }

void CConfMemberItem::set_nick(const std::string& nick) {
  nick_ = nick;
  ui_->labelNick->setText(QString::fromUtf8(nick.data(), static_cast<int>(nick.size())));
}

void CConfMemberItem::set_avatar_data(const std::string& bytes) {
  // The raw bytes are kept even when they do not decode, so avatar_data() returns them as given.
  avatar_data_ = bytes;
  QPixmap picture;
  picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()));
  if (picture.isNull()) {
    ui_->labelAvatar->setPixmap(QPixmap());
    return;
  }
  const QSize size = ui_->labelAvatar->size();
  // The picture is fitted inside the label's current size. For example, a 100 x 50 picture in a 32
  // x 32 label becomes 32 x 16 and is rounded with a radius of 16.
  picture = picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  ui_->labelAvatar->setPixmap(PixmapToRound(picture, ui_->labelAvatar->width() / 2));
}

void CConfMemberItem::set_status(ConfMemberStatus status, ConfMemberSubStatus sub, const std::string& description) {
  status_ = status;
  // Returns before the status text and the more button are touched, so the label keeps its old
  // text while hidden.
  if (status == 3) {
    ui_->labelStatus->hide();
    ui_->btnCall->hide();
    return;
  }
  ui_->labelStatus->show();
  ui_->btnCall->show();
  std::string text;
  // Status 4 with sub-status 4 shows the free description. Any other sub-status under 4 shows the
  // manager's sub-status text. Every other status shows the manager's status text.
  if (status == 4 && sub == 4)
    text = description;
  else if (status == 4)
    text = CConferenceManager::GetMemberSubStatusString(sub);
  else
    text = CConferenceManager::GetMemberStatusString(status);
  ui_->labelStatus->setText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  // Nothing shows it again: a row that was once being called keeps it hidden.
  if (status == 1) ui_->btnMore->hide();
}

void CConfMemberItem::on_btnCall_clicked() {
  blog(LOG_INFO, "on_btnCall_clicked");
  // A recall for one member: a list holding only this row's uid.
  CConferenceManager::instance()->ReqRecall({uid_});
}

void CConfMemberItem::on_btnMore_clicked() {
  CConferenceManager* mgr = CConferenceManager::instance();
  // On the heap: an action may end the conference window while the menu runs.
  QPointer<QMenu> menu = new QMenu(this);
  menu->setStyleSheet(
      "QMenu {background-color: #2C2D2F;border: 1px solid #000000;border-radius: 3px;}"
      "QMenu::item{background-color: transparent;}");
  // The mute entry appears only for status 3. Its text and glyph follow mute_, so a muted row
  // offers "UnMute".
  if (status_ == 3) {
    QWidgetAction* action =
        mute_ ? add_more_menu_item(menu, QChar(0xE6D6), QString::fromStdString(ConfText("Conf.Members.UnMute")))
              : add_more_menu_item(menu, QChar(0xE6D3), QString::fromStdString(ConfText("Conf.Members.Mute")));
    connect(action, &QAction::triggered, this, &CConfMemberItem::on_mute_action);
    menu->addSeparator();
  }
  // Other members get the remove entry. Your own row instead offers end or hang up, chosen by the
  // same caller switch as the more button.
  if (uid_ != mgr->GetSelfUid()) {
    QWidgetAction* action =
        add_more_menu_item(menu, QChar(0xE6D1), QString::fromStdString(ConfText("Conf.Members.Kicked")));
    connect(action, &QAction::triggered, this, &CConfMemberItem::on_kick_action);
  } else {
    const char* key = switches::HasSwitch(switches::kConfAsCaller) ? "Conf.Action.EndConf" : "Conf.Action.Hangup";
    QWidgetAction* action = add_more_menu_item(menu, QChar(0xE6D1), QString::fromStdString(ConfText(key)));
    connect(action, &QAction::triggered, this, &CConfMemberItem::on_hungup_action);
  }
  menu->exec(QCursor::pos());
  // If the menu was destroyed while exec ran, the QPointer is null and this delete does nothing.
  delete menu.data();
}

QWidgetAction* CConfMemberItem::add_more_menu_item(QMenu* menu, QChar glyph, const QString& text) {
  return AddConfMoreMenuItem(menu, glyph, text);
}

void CConfMemberItem::on_mute_action() {
  blog(LOG_INFO, "on_mute_action");
  CConferenceManager* mgr = CConferenceManager::instance();
  // The row's flag follows only what is reported back.
  if (uid_ == mgr->GetSelfUid())
    mgr->Mute(STREAM_TRACK_AUDIO, !mute_);
  else
    mgr->MuteRemoteUser(uid_, STREAM_TRACK_AUDIO, !mute_);
}

void CConfMemberItem::on_kick_action() {
  // Logs "on_kick_action" and the request, then sends 802 synchronously; the
  // row stays until the host reports the member removed.
  CConferenceManager::instance()->KickoutMember(uid_);
}

void CConfMemberItem::on_hungup_action() {
  blog(LOG_INFO, "on_hungup_action");
  // The usage log request goes out before the hang-up request.
  NtfBILogReq req;
  req.gm_key = "on_hungup_action";
  IPCClientManager::instance()->GetNotifyMgr()->ReqBILog(req);
  CConferenceManager::instance()->ReqHungup();
}
