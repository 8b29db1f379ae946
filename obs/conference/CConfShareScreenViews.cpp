/*
 * Implements the screen-share layout as a frameless 231×130 dialog that holds a one-tile column.
 * It checks each index the conference manager passes and forwards valid ones to that column's
 * tile. Attach and Detach show and hide the window, and Detach also clears every tile mark.
 * CalcViewsSize lays the column out first, then sizes each visible tile from the column's width
 * and its share of the height. Pressing and moving the mouse drags the window by the point first
 * pressed.
 */
#include "CConfShareScreenViews.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <obs/util/base.h>

#include "CConfView.h"
#include "CConfViewColumn.h"
#include "CConferenceManager.h"
#include "ConfLayoutUtil.h"
#include "ConfMembersResources.h"
#include "platform.h"

CConfShareScreenViews::CConfShareScreenViews(QWidget* parent) : QDialog(parent) {
  EnsureConfMembersResources();
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setStyleSheet("QWidget {background-color: #131415;}");
  setFixedSize(231, 130);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  column_ = new CConfViewColumn(this);
  // view_count_ is already 1 here, because default member initializers run before the constructor
  // body.
  column_->InitView(view_count_, ShareScreenTile);
  layout->addWidget(column_);
  // Top right of the primary screen, 30 px from both edges; moved again only
  // by dragging.
  QScreen* screen = QGuiApplication::primaryScreen();
  const int screen_width = screen ? screen->geometry().width() : 0;
  // On a 1920-px-wide screen the window lands at x = 1920 - 231 - 30 = 1659; with no primary
  // screen the width is 0 and x becomes -261.
  move(screen_width - width() - 30, 30);
  SetAlwaysOnTop(this, true);
}

void CConfShareScreenViews::Attach() { show(); }

void CConfShareScreenViews::Detach() {
  hide();
  // Marks are cleared after hiding, so the next Attach shows none left over from the last share.
  ResetAllViewsControls();
}

std::vector<int> CConfShareScreenViews::ChangeToView(int count) {
  // A count outside 1..view_count_ (only 1 here) returns an empty list without touching the
  // column.
  if (count < 1 || count > view_count_) return {};
  return column_->SetVisibleViewCount(count);
}

CConfView* CConfShareScreenViews::GetConfView(int index) {
  return IsValidIndex(index) ? column_->GetConfView(index) : nullptr;
}

IConfRenderView* CConfShareScreenViews::GetViewWId(int index) {
  return IsValidIndex(index) ? column_->GetViewWId(index) : nullptr;
}

QWidget* CConfShareScreenViews::GetViewWidget(int index) {
  return IsValidIndex(index) ? column_->GetViewWidget(index) : nullptr;
}

void CConfShareScreenViews::CalcViewsSize() {
  // The layouts are activated first so the column's width and height are current before sizes are
  // taken from them.
  ActivateLayoutsDown(column_);
  const std::vector<QWidget*> visible = column_->GetVisibleView();
  if (visible.empty()) return;
  const auto size =
      CConferenceManager::GetMax169RatioSize(column_->width(), column_->height() / static_cast<int>(visible.size()));
  // Negative sizes are clamped to 0 before being fixed on the tile.
  for (QWidget* tile : visible) tile->setFixedSize(qMax(0, size.first), qMax(0, size.second));
}

void CConfShareScreenViews::UpdateVideoSize(int index, int width, int height) {
  QWidget* video = GetViewWidget(index);
  // An invalid index or a video widget with no parent leaves the size as it was.
  if (!video || !video->parentWidget()) return;
  // Only while the tile is on the screen: a hidden window changes nothing.
  QWidget* area = video->parentWidget()->parentWidget();
  if (!area || !area->isVisible()) return;
  FitVideoToStream(video, GetConfView(index), width, height);
}

void CConfShareScreenViews::UpdateViewNick(int index, const std::string& nick, const std::string& uid) {
  if (CConfView* tile = GetConfView(index)) tile->UpdateNameText(nick, uid);
}

void CConfShareScreenViews::UpdateViewMute(int index, bool is_mute) {
  // This logs even for an invalid index, for which the tile update that follows does nothing.
  blog(LOG_INFO, "UpdateView Mute , index=%d, isMute:%d", index, is_mute ? 1 : 0);
  if (CConfView* tile = GetConfView(index)) tile->UpdateMicStatus(is_mute);
}

void CConfShareScreenViews::UpdateViewOrg(int index, const std::string& org) {
  if (CConfView* tile = GetConfView(index)) tile->UpdateOrgText(org);
}

void CConfShareScreenViews::UpdateViewShareScreen(int index, bool sharing) {
  if (CConfView* tile = GetConfView(index)) tile->UpdateSharingStatus(sharing);
}

void CConfShareScreenViews::ResetAllViewsControls() {
  // Every position is reset in turn; UpdateViewSpeaking and UpdateViewCamera are empty in this
  // layout, so only name, mute, org, sharing and camera-mute state change.
  for (int i = 0; i < view_count_; ++i) {
    UpdateViewNick(i, std::string(), std::string());
    UpdateViewSpeaking(i, false);
    UpdateViewMute(i, false);
    UpdateViewOrg(i, std::string());
    UpdateViewCamera(i, false);
    UpdateViewShareScreen(i, false);
    UpdateCameraMute(i, false);
  }
}

void CConfShareScreenViews::UpdateCameraMute(int index, bool mute) {
  // The column refuses (and logs) a position outside its tiles.
  column_->UpdateCameraMute(index, mute);
}

void CConfShareScreenViews::mousePressEvent(QMouseEvent* event) {
  // The press point inside the window is kept so the window then moves with the pointer without
  // jumping.
  drag_anchor_ = event->localPos().toPoint();
  QDialog::mousePressEvent(event);
}

void CConfShareScreenViews::mouseMoveEvent(QMouseEvent* event) {
  // From anywhere in the window, whatever buttons are down.
  move(event->screenPos().toPoint() - drag_anchor_);
}
