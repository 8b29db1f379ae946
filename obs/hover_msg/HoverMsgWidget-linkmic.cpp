// The link-mic side of the comment panel: the call card above the comments,
// the applicant tab, and the avatars they draw (countdown and volume bars).
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>

#include "AvatarDownloads.h"
#include "HoverMsgWidget.h"
#include "OBSApp.h"
#include "OBSMainWindow.h"
#include "PopupText.h"
#include "QtWrappers.h"
#include "obs/base/switches.h"
#include "req-link-item-buddy.h"
#include "ui_HoverMsg.h"

namespace {

// Style of the call button while an applicant waits; kEndStyle is its style during a call.
const char* const kCallStyle =
    "QPushButton#btnCall {\nbackground: #FBFBFB; \nborder: 1px solid #D4D5D6;\nborder-radius: 3px;\nfont-size: "
    "12px;\ncolor: #191F25;\nletter-spacing: 0;\nline-height: 12px;\n}";
const char* const kEndStyle =
    "QPushButton#btnCall {\nbackground: #F25643; \nborder: 1px solid #F25643;\nborder-radius: 3px;\nfont-size: "
    "12px;\ncolor: #FFFFFF;\nletter-spacing: 0;\nline-height: 12px;\n}";
const char* const kDefaultAvatar = ":/res/images/obs.png";
// Each applicant row's size hint is kRowWidth x kRowHeight; the card is kCardHigh tall when two or
// more applicants wait (the small avatar strip is then filled) and kCardLow otherwise.
constexpr int kRowWidth = 280;
constexpr int kRowHeight = 56;
constexpr int kCardHigh = 90;
constexpr int kCardLow = 56;

// The link-mic anchor: the link-mic switch is on and the fans switch is off, the same test the
// constructor makes.
bool LinkMicAnchor() { return switches::HasSwitch(switches::kLinkMic) && !switches::HasSwitch(switches::kAsFans); }
// The two states in which the card shows the callee instead of the first applicant.
bool Active(LinkMicStatus s) { return s == LinkMicStatus::Calling || s == LinkMicStatus::InCall; }

// A null picture leaves the label as it was; otherwise the picture is scaled into the label
// keeping its aspect and cut round with a radius of half the label's width.
void SetRoundPicture(QLabel* label, const QPixmap& picture) {
  if (picture.isNull()) return;
  const QPixmap scaled = picture.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  label->setPixmap(PixmapToRound(scaled, label->width() / 2));
}

// loadFromData picks the format from the bytes; undecodable bytes give a null pixmap, which every
// caller checks.
QPixmap FromBytes(const std::string& bytes) {
  QPixmap picture;
  picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), uint(bytes.size()));
  return picture;
}

// Elides against the label's current width, so the label must already have its final size.
void SetElided(QLabel* label, const std::string& utf8) {
  const QString text = QString::fromUtf8(utf8.c_str());
  label->setText(QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, label->width()));
}

// The last volume level drawn and the label it went to (process-wide).
int lastVolumeLevel = -1;
// File statics shared by every panel; the QPointer turns null when its label is destroyed, so a
// new label at the same address never matches a stale one.
QPointer<QLabel> lastVolumeLabel;

}  // namespace

// Darkens the whole picture with a translucent overlay and writes the number in its centre; used
// for the countdown while calling.
void PixmapAddNumber(QPixmap& picture, int number) {
  QPainter painter(&picture);
  const QRect rect(0, 0, picture.width(), picture.height());
  painter.fillRect(rect, QColor(25, 31, 37, 142));
  painter.setPen(Qt::white);
  QFont font(QStringLiteral("微软雅黑"));
  font.setPointSize(18);
  painter.setFont(font);
  painter.drawText(rect, Qt::AlignCenter, QStringLiteral("%1").arg(number));
}

// Draws five vertical bars around y = w / 2, each spanning d - h to d + h with half-heights outer,
// inner, middle, inner, outer. For v = 1 these are 3, 5, 7; for v = 6 they are 6, 11, 14. Each x
// is computed on its own from 14, so rounding does not add up: for w = 68 the bars stand at 14,
// 24, 34, 44, 54.
void PixmapAddVolume(QPixmap& picture, int v) {
  const int w = picture.width();
  const int d = w / 2;
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setBrush(QColor(25, 31, 37, 142));
  painter.drawRect(0, 0, picture.width(), picture.height());
  painter.setPen(QPen(Qt::white, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
  const int outer = ((6 * v - 6) / 4 + 6) / 2;
  const int inner = ((10 * v - 10) / 4 + 10) / 2;
  const int middle = (3 * v + 11) / 2;
  const int xs[5] = {14, (w - 18) / 5 + 14, (2 * w - 36) / 5 + 14, (3 * w - 54) / 5 + 14, (4 * w - 72) / 5 + 14};
  const int hs[5] = {outer, inner, middle, inner, outer};
  for (int i = 0; i < 5; ++i) painter.drawLine(xs[i], d - hs[i], xs[i], d + hs[i]);
}

LinkMicPanelHost* GetLinkMicPanelHost() {
  OBSApp* app = App();
  return app ? dynamic_cast<LinkMicPanelHost*>(app->GetMainWindow()) : nullptr;
}

int HoverMsgWidget::ReqLinkRowCount() const { return ui->reqListWidget->count(); }

// Null for an index out of range or for a row whose widget is not a ReqLinkItemBuddy.
ReqLinkItemBuddy* HoverMsgWidget::ReqLinkRow(int index) const {
  QListWidgetItem* item = ui->reqListWidget->item(index);
  return item ? qobject_cast<ReqLinkItemBuddy*>(ui->reqListWidget->itemWidget(item)) : nullptr;
}

// The tab title carries the applicant count; with no rows the empty-list tip replaces the list.
void HoverMsgWidget::ShowReqRows(int rows) {
  ui->reqListWidget->setVisible(rows > 0);
  ui->label_no_apply->setVisible(rows == 0);
  ui->tabWidget->setTabText(1, PopupText("Sorvi.LinkLiveReqLabel").arg(rows));
}

ReqLinkItemBuddy* HoverMsgWidget::AddReqRow(const std::string& openId, const std::string& avatarUrl,
                                            const std::string& nick) {
  auto* item = new QListWidgetItem(ui->reqListWidget);
  item->setSizeHint(QSize(kRowWidth, kRowHeight));
  auto* row = new ReqLinkItemBuddy(ui->reqListWidget);
  ui->reqListWidget->setItemWidget(item, row);
  row->SetUserInfo(openId, avatarUrl, nick);
  return row;
}

// Rebuilds the list from scratch on each notification. During a call the callee goes first with
// its status and the callee's own entry in the data is skipped; otherwise only entries with an
// empty openid are skipped.
void HoverMsgWidget::OnRecvReqLinkMic(const SetReqLinkMicData& data) {
  ui->reqListWidget->clear();
  LinkMicPanelHost* host = GetLinkMicPanelHost();
  const LinkMicStatus current = host ? host->GetLinkMicStatus() : LinkMicStatus::Idle;
  const bool calling = Active(current);
  if (calling) AddReqRow(calleeId, calleeAvatarUrl, calleeNick)->UpdateLinkMicStatus(current, 0);
  for (const ReqLinkMicUser& user : data.users) {
    if (calling ? user.openid == calleeId : user.openid.empty()) continue;
    AddReqRow(user.openid, user.avatar_url, user.nick);
  }
  ShowReqRows(ReqLinkRowCount());
  UpdateApplyLinkMicUsers();
}

void HoverMsgWidget::UpdateLinkliveWndStatus(LinkMicStatus status, int countdown) {
  linkMicStatus = status;
  // The status is stored before this check, so fans keep it too, but only the anchor side redraws
  // the list and the card.
  if (switches::HasSwitch(switches::kAsFans)) return;
  UpdateCalleeStatusInReqlinkList(status, countdown);
  UpdateCalleeStatusInMsgPanel(status, countdown);
}

// Only stores the callee; the card and the list pick it up on their next update.
void HoverMsgWidget::UpdateCalleeInfo(const std::string& userId, const std::string& nick,
                                      const std::string& avatarUrl) {
  calleeId = userId;
  calleeNick = nick;
  calleeAvatarUrl = avatarUrl;
}

void HoverMsgWidget::UpdateReqlinkAvatar(const std::string& openId, const std::string& bytes) {
  // Searches from the last row down; only the first match found gets the picture.
  for (int i = ReqLinkRowCount() - 1; i >= 0; --i) {
    ReqLinkItemBuddy* row = ReqLinkRow(i);
    if (row && row->GetOpenId() == openId) {
      row->UpdateAvatar(bytes);
      return;
    }
  }
}

void HoverMsgWidget::RemoveReqLinkItem(const std::string& openId) {
  for (int i = ReqLinkRowCount() - 1; i >= 0; --i) {
    ReqLinkItemBuddy* row = ReqLinkRow(i);
    if (!row || row->GetOpenId() != openId) continue;
    // The card is not refreshed here; UpdateLinkliveWndStatus refreshes it right after through
    // UpdateCalleeStatusInMsgPanel.
    const int before = ReqLinkRowCount();
    delete ui->reqListWidget->takeItem(i);
    row->deleteLater();
    ShowReqRows(before - 1);
    return;
  }
}

// Finds the row of the host's remote user: Rejected, CallTimeout and Ended remove it, any other
// status redraws it with the countdown.
void HoverMsgWidget::UpdateCalleeStatusInReqlinkList(LinkMicStatus status, int countdown) {
  LinkMicPanelHost* host = GetLinkMicPanelHost();
  const std::string remote = host ? host->GetRemoteUserId() : std::string();
  for (int i = ReqLinkRowCount() - 1; i >= 0; --i) {
    ReqLinkItemBuddy* row = ReqLinkRow(i);
    if (!row || row->GetOpenId() != remote) continue;
    if (status == LinkMicStatus::Rejected || status == LinkMicStatus::CallTimeout || status == LinkMicStatus::Ended)
      RemoveReqLinkItem(remote);
    else
      row->UpdateLinkMicStatus(status, countdown);
    return;
  }
}

void HoverMsgWidget::UpdateCalleeStatusInMsgPanel(LinkMicStatus status, int countdown) {
  // Outside a call the card falls back to the first applicant, or hides when there is none.
  if (!Active(status)) {
    UpdateApplyLinkMicUsers();
    return;
  }
  ui->calleeWidget->show();
  ui->btnCall->setStyleSheet(kEndStyle);
  ui->btnCall->setText(PopupText("Hotkeys.End"));
  SetElided(ui->label_name, calleeNick);
  const bool calling = status == LinkMicStatus::Calling;
  // While calling the avatar carries the countdown number; in the call it is drawn plain and then
  // with the volume bars at level 0.
  UpdateLabelAvatar(ui->label_avatar, calleeAvatarUrl, calling, countdown);
  if (calling) {
    ui->label_status->setText(PopupText("LinkMic.StatusCalling"));
  } else {
    ui->label_status->setText(PopupText("LinkMic.StatusInCall"));
    UpdateCalleeAvatar(0);
  }
  UpdateLowerStrip();
}

void HoverMsgWidget::UpdateApplyLinkMicUsers() {
  // During a call the card belongs to the callee and is left as it is.
  if (Active(linkMicStatus)) return;
  ReqLinkItemBuddy* first = ReqLinkRow(0);
  if (!first) {
    ui->calleeWidget->hide();
    return;
  }
  ui->calleeWidget->show();
  ui->btnCall->setStyleSheet(kCallStyle);
  ui->btnCall->setText(PopupText("Sorvi.ReqCallBtn"));
  ui->label_status->setText(PopupText("LinkMic.StatusApply"));
  SetElided(ui->label_name, first->GetNick());
  UpdateLabelAvatar(ui->label_avatar, first->GetAvatarUrl(), false, 0);
  // Remembered for on_btnCall_clicked, which starts the call with this applicant.
  candidateId = first->GetOpenId();
  candidateNick = first->GetNick();
  candidateAvatarUrl = first->GetAvatarUrl();
  UpdateLowerStrip();
}

// Row 0 is in the big card, so the small avatars show rows 1 to 3: with n = 3 the first two small
// labels show rows 1 and 2 and the third stays hidden, and label_count shows 3.
void HoverMsgWidget::UpdateLowerStrip() {
  const int n = ReqLinkRowCount();
  if (n < 2) {
    ui->calleeWidget->setFixedHeight(kCardLow);
    return;
  }
  ui->calleeWidget->setFixedHeight(kCardHigh);
  ui->label_count->setText(QString::number(n));
  QLabel* smalls[3] = {ui->label_avatar1, ui->label_avatar2, ui->label_avatar3};
  for (QLabel* label : smalls) label->hide();
  for (int i = 1; i <= 3 && i < n; ++i) {
    smalls[i - 1]->show();
    if (ReqLinkItemBuddy* row = ReqLinkRow(i)) UpdateLabelAvatar(smalls[i - 1], row->GetAvatarUrl(), false, 0);
  }
}

// Three sources in turn: the default picture for an empty URL, the host's cache, and otherwise a
// shared download. Without a host a URL draws nothing; cached bytes that do not decode leave the
// label unchanged.
void HoverMsgWidget::UpdateLabelAvatar(QLabel* label, const std::string& url, bool drawNumber, int number) {
  if (url.empty()) {
    QPixmap picture(kDefaultAvatar);
    if (drawNumber) PixmapAddNumber(picture, number);
    SetRoundPicture(label, picture);
    return;
  }
  LinkMicPanelHost* host = GetLinkMicPanelHost();
  if (!host) return;
  const std::string cached = host->GetAvatarUrlCache(url);
  if (!cached.empty()) {
    QPixmap picture = FromBytes(cached);
    if (picture.isNull()) return;
    if (drawNumber) PixmapAddNumber(picture, number);
    SetRoundPicture(label, picture);
    return;
  }
  // The list is rebuilt on every notification 13: the label may be gone by
  // the time the picture arrives; the cache is filled either way.
  QPointer<QLabel> target(label);
  avatar_downloads::Fetch(url, [target, drawNumber, number](bool ok, const std::string& bytes) {
    if (!ok || !target) return;
    QPixmap picture = FromBytes(bytes);
    if (picture.isNull()) return;
    if (drawNumber) PixmapAddNumber(picture, number);
    SetRoundPicture(target, picture);
  });
}

// Draws on the card's avatar when it is visible, else on the first applicant row's avatar when
// that is visible. A level maps to v = level / 20 + 1 (45 gives 3), and the same v on the same
// label draws nothing. Only the default picture or cached bytes are used; no download starts.
void HoverMsgWidget::UpdateCalleeAvatar(int level) {
  QLabel* target = nullptr;
  if (ui->label_avatar->isVisible()) {
    target = ui->label_avatar;
  } else if (ReqLinkItemBuddy* first = ReqLinkRow(0)) {
    if (first->GetAvatarLabel()->isVisible()) target = first->GetAvatarLabel();
  }
  if (!target) return;
  const int v = level / 20 + 1;
  if (v == lastVolumeLevel && target == lastVolumeLabel.data()) return;
  lastVolumeLevel = v;
  lastVolumeLabel = target;
  QPixmap picture;
  if (calleeAvatarUrl.empty()) {
    picture = QPixmap(kDefaultAvatar);
  } else {
    LinkMicPanelHost* host = GetLinkMicPanelHost();
    const std::string cached = host ? host->GetAvatarUrlCache(calleeAvatarUrl) : std::string();
    if (cached.empty()) return;
    picture = FromBytes(cached);
  }
  if (picture.isNull()) return;
  PixmapAddVolume(picture, v);
  SetRoundPicture(target, picture);
  ++volumeDraws;
}

// Process-wide, so any panel reports the last level any panel drew.
int HoverMsgWidget::VolumeBarLevel() const { return lastVolumeLevel; }

void HoverMsgWidget::OnVolumeChange(int level) {
  if (linkMicStatus != LinkMicStatus::InCall || !LinkMicAnchor()) return;
  UpdateCalleeAvatar(level);
}

void HoverMsgWidget::HideReqLinkWnd() { ui->linkliveReqWidget->hide(); }

// Outside a call the button starts a call with the candidate set by UpdateApplyLinkMicUsers;
// during one it ends the call only after the user confirms.
void HoverMsgWidget::on_btnCall_clicked() {
  LinkMicPanelHost* host = GetLinkMicPanelHost();
  if (!Active(linkMicStatus)) {
    if (host) host->StartLinkMicCall(candidateId, candidateAvatarUrl, candidateNick);
    return;
  }
  if (!host) return;
  if (host->AskYesNo(PopupText("ConfirmStopLinkMic.Text"), PopupText("ConfirmStopLinkMic.Title")))
    host->StopLinkMicCall(true);
}

void HoverMsgWidget::on_btnMore_clicked() { ui->tabWidget->setCurrentIndex(1); }
