/*
 * Shared plumbing of the tiled layouts: it creates the page widget and routes the manager's
 * per-index updates to tiles. Each update first asks the subclass's IsValidIndex, then its Tile
 * for that index, so the subclass decides which indexes exist and which tile each one names.
 * HasLabels further limits where name and organisation text are set. FitShownTiles sizes videos
 * through FitVideoToStream using the manager's rects.
 */
#include "CTileConfViewContainer.h"

#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <obs/util/base.h>

#include "CConfView.h"
#include "CConferenceManager.h"
#include "ConfLayoutUtil.h"

void CTileConfViewContainer::CreateHostWidget(QWidget* parent, const char* object_name) {
  host_widget_ = new QWidget(parent);
  host_widget_->setObjectName(object_name);
  host_widget_->setStyleSheet("QWidget {background-color: transparent;}");
  // The page takes the view area's size; the tiles' fixed sizes must not
  // become the window's minimum, or the window could never shrink again.
  host_widget_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  // Without a parent the page is a top-level widget and is not put in any layout.
  if (!parent) return;
  // A parent without a layout gets a zero-margin vertical one, so the page fills it.
  if (!parent->layout()) {
    auto* outer = new QVBoxLayout(parent);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
  }
  parent->layout()->addWidget(host_widget_);
}

void CTileConfViewContainer::FitShownTiles(const std::vector<int>& order) {
  // Only tiles that pass the checks advance position, so skipped tiles leave no gap: if only 0, 1
  // and 15 are shown, they get the rects of positions 0, 1 and 2.
  int position = 0;
  for (int index : order) {
    QWidget* video = GetViewWidget(index);
    if (!video || !video->parentWidget() || !video->parentWidget()->parentWidget()) continue;
    QWidget* area = video->parentWidget()->parentWidget();
    // The video widget's grandparent is the tile's area; an area hidden within its window means
    // the tile is not on the page.
    if (!area->isVisibleTo(area->window())) continue;
    const auto size = CConferenceManager::instance()->GetRectOfIndex(position);
    UpdateVideoSize(index, size.first, size.second);
    ++position;
  }
}

IConfRenderView* CTileConfViewContainer::GetViewWId(int index) {
  if (!IsValidIndex(index)) return nullptr;
  CConfView* tile = Tile(index);
  return tile ? tile->GetViewWId() : nullptr;
}

QWidget* CTileConfViewContainer::GetViewWidget(int index) {
  if (!IsValidIndex(index)) return nullptr;
  CConfView* tile = Tile(index);
  return tile ? tile->GetViewWidget() : nullptr;
}

// The stream size goes to FitVideoToStream, which does nothing for a hidden tile.
void CTileConfViewContainer::UpdateVideoSize(int index, int width, int height) {
  if (!IsValidIndex(index)) return;
  CConfView* tile = Tile(index);
  if (!tile) return;
  FitVideoToStream(tile->GetViewWidget(), tile, width, height);
}

void CTileConfViewContainer::UpdateViewNick(int index, const std::string& nick, const std::string& uid) {
  if (!IsValidIndex(index)) {
    blog(LOG_WARNING, "UpdateViewNick , index=%d", index);
    return;
  }
  CConfView* tile = Tile(index);
  if (tile && HasLabels(index)) tile->UpdateNameText(nick, uid);
}

// Only checks and logs the index; the speaking state itself is not used.
void CTileConfViewContainer::UpdateViewSpeaking(int index, bool) {
  if (!IsValidIndex(index)) blog(LOG_WARNING, "UpdateViewSpeaking , index=%d", index);
}

void CTileConfViewContainer::UpdateViewMute(int index, bool is_mute) {
  if (!IsValidIndex(index)) {
    blog(LOG_WARNING, "UpdateViewMute , index=%d", index);
    return;
  }
  CConfView* tile = Tile(index);
  if (!tile) return;
  blog(LOG_WARNING, "UpdateView Mute , index=%d, isMute:%d", index, is_mute ? 1 : 0);
  tile->UpdateMicStatus(is_mute);
}

void CTileConfViewContainer::UpdateViewOrg(int index, const std::string& org) {
  if (!IsValidIndex(index)) {
    blog(LOG_WARNING, "UpdateViewOrg , index=%d", index);
    return;
  }
  CConfView* tile = Tile(index);
  if (tile && HasLabels(index)) tile->UpdateOrgText(org);
}

// Only checks and logs the index; the camera state itself is not used.
void CTileConfViewContainer::UpdateViewCamera(int index, bool) {
  if (!IsValidIndex(index)) blog(LOG_WARNING, "UpdateViewCamera , index=%d", index);
}

void CTileConfViewContainer::UpdateViewShareScreen(int index, bool sharing) {
  if (!IsValidIndex(index)) {
    blog(LOG_WARNING, "UpdateViewShareScreen , index=%d", index);
    return;
  }
  if (CConfView* tile = Tile(index)) tile->UpdateSharingStatus(sharing);
}
