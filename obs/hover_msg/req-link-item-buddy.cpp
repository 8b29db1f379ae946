/*
 * Builds one applicant row: a 40x40 round avatar, the nick, a spacer and a call button laid out in
 * one horizontal line. SetUserInfo stores the open id and avatar URL, then shows the avatar from
 * the host's URL cache or starts a download whose bytes go back to the host by open id rather than
 * to this widget. UpdateLinkMicStatus switches the button between the call and end looks and,
 * while Calling, redraws the avatar with the countdown number on it. The click slot reads the
 * stored status to either confirm and stop the call or start one with the stored id, URL and nick.
 */
#include "req-link-item-buddy.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>

#include "AvatarDownloads.h"
#include "HoverMsgWidget.h"
#include "PopupText.h"
#include "QtWrappers.h"

namespace {

// Grey call look with a blue border on hover. Both looks select on the object name callBtn, so
// they only apply while the constructor keeps that name.
const QString& CallLook() {
  static const QString look =
      "QPushButton#callBtn {border-radius: 3px; color: #191F25; padding-left: 3px; padding-right: 3px; "
      "border: 1px solid #D4D5D6; background: #FBFBFB; font-size: 12px; letter-spacing: 0; line-height: 12px;}\n"
      "QPushButton#callBtn:hover {border: 1px solid #3296fa; background: #C4C5C6;}";
  return look;
}

// Red end look, used while a call runs or is being placed.
const QString& EndLook() {
  static const QString look =
      "QPushButton#callBtn {border-radius: 3px; color: #FFFFFF; padding-left: 3px; padding-right: 3px; "
      "background: #F25643; font-size: 12px; letter-spacing: 0; line-height: 12px;}\n"
      "QPushButton#callBtn:hover {background: #C25643;}";
  return look;
}

constexpr int kAvatarRadius = 20;

// A null picture returns early, so a failed decode leaves the label's current pixmap. With the
// 40x40 label and a radius of 20, the scaled square becomes a full circle.
void SetRound(QLabel* label, const QPixmap& picture, int radius) {
  if (picture.isNull()) return;
  const QPixmap scaled = picture.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  label->setPixmap(PixmapToRound(scaled, radius));
}

}  // namespace

ReqLinkItemBuddy::ReqLinkItemBuddy(QWidget* parent) : QWidget(parent) {
  avatarLabel = new QLabel(this);
  avatarLabel->setObjectName("avatarLabel");
  avatarLabel->setFixedSize(40, 40);
  // The bundled default avatar stays until a cached or downloaded one replaces it.
  SetRound(avatarLabel, QPixmap(":/res/images/obs.png"), kAvatarRadius);

  nickLabel = new QLabel(this);
  nickLabel->setObjectName("nickLabel");
  // Nicks come from the host: shown as typed, never as markup.
  nickLabel->setTextFormat(Qt::PlainText);

  callBtn = new QPushButton(this);
  callBtn->setObjectName("callBtn");
  callBtn->setMinimumSize(48, 24);
  callBtn->setStyleSheet(CallLook());
  callBtn->setText(PopupText("Sorvi.ReqCallBtn"));

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(18, 0, 18, 0);
  layout->setSpacing(5);
  layout->addWidget(avatarLabel);
  layout->addWidget(nickLabel);
  layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  layout->addWidget(callBtn);

  // Binds on_callBtn_clicked to the button's clicked signal by the object name "callBtn". It must
  // run after the button exists and is named, and renaming either one silently drops the click.
  QMetaObject::connectSlotsByName(this);
}

void ReqLinkItemBuddy::SetUserInfo(const std::string& id, const std::string& url, const std::string& nick) {
  openId = id;
  avatarUrl = url;
  nickLabel->setText(QString::fromUtf8(nick.c_str()));
  LinkMicPanelHost* host = GetLinkMicPanelHost();
  // A cache hit draws at once and returns, so no download starts. An empty cached value falls
  // through to a fetch.
  if (host && !url.empty()) {
    const std::string cached = host->GetAvatarUrlCache(url);
    if (!cached.empty()) {
      UpdateAvatar(cached);
      return;
    }
  }
  if (url.empty()) return;  // nothing to fetch: the default avatar stays
  // The waiter holds copies of the texts, never the row: the panel finds the
  // row again by its open id.
  avatar_downloads::Fetch(url, [id](bool ok, const std::string& bytes) {
    if (!ok) return;
    if (LinkMicPanelHost* main = GetLinkMicPanelHost()) main->UpdateReqlinkAvatar(id, bytes);
  });
}

void ReqLinkItemBuddy::UpdateAvatar(const std::string& bytes) {
  QPixmap picture;
  // If the bytes do not decode, the picture stays null and SetRound keeps the previous avatar.
  picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), uint(bytes.size()));
  SetRound(avatarLabel, picture, kAvatarRadius);
}

void ReqLinkItemBuddy::UpdateLinkMicStatus(LinkMicStatus newStatus, int countdown) {
  status = newStatus;
  // Calling and InCall both show the end look, but the countdown is drawn only while Calling.
  // Every other status restores the call look and ignores countdown.
  if (status == LinkMicStatus::InCall || status == LinkMicStatus::Calling) {
    callBtn->setStyleSheet(EndLook());
    callBtn->setText(PopupText("Hotkeys.End"));
    if (status == LinkMicStatus::Calling) UpdateCallingAvatar(countdown);
  } else {
    callBtn->setStyleSheet(CallLook());
    callBtn->setText(PopupText("Sorvi.ReqCallBtn"));
  }
}

void ReqLinkItemBuddy::UpdateCallingAvatar(int countdown) {
  QPixmap picture;
  // With no URL, the countdown goes on the default image. With a URL but no cache entry, the
  // method returns and the avatar is left as it is.
  if (avatarUrl.empty()) {
    picture = QPixmap(":/res/images/obs.png");
  } else {
    LinkMicPanelHost* host = GetLinkMicPanelHost();
    const std::string cached = host ? host->GetAvatarUrlCache(avatarUrl) : std::string();
    if (cached.empty()) return;
    picture.loadFromData(reinterpret_cast<const uchar*>(cached.data()), uint(cached.size()));
  }
  if (picture.isNull()) return;
  PixmapAddNumber(picture, countdown);
  // width() / 2 gives 20 for the 40-wide label, the same circle as kAvatarRadius.
  SetRound(avatarLabel, picture, avatarLabel->width() / 2);
}

// Reads the nick back from the label, so it returns the text SetUserInfo last set.
std::string ReqLinkItemBuddy::GetNick() const { return nickLabel->text().toUtf8().toStdString(); }

void ReqLinkItemBuddy::on_callBtn_clicked() {
  LinkMicPanelHost* host = GetLinkMicPanelHost();
  if (!host) return;
  // While calling or in the call, a click only asks before stopping. Otherwise it logs the click
  // key and places a call with this row's id, URL and nick.
  if (status == LinkMicStatus::Calling || status == LinkMicStatus::InCall) {
    if (host->AskYesNo(PopupText("ConfirmStopLinkMic.Text"), PopupText("ConfirmStopLinkMic.Title")))
      host->StopLinkMicCall(true);
    return;
  }
  host->ReqBILogKey("im_live_linkmic_click_call");
  host->KivoCall(openId, avatarUrl, GetNick());
}
