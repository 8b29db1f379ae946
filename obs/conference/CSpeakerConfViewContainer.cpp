/*
 * Builds and sizes the speaker page: a horizontal row holding a big column with a single tile, a
 * 7-px gap, and a strip column of 15 tiles at a fixed width. Indexes 0 to 14 map to strip
 * positions and 15 maps to the big column's only tile, and every per-index call goes through that
 * mapping. OnSizeChange drives resizing: it rescales the strip's width, lets CalcViewsSize size
 * the big tile and the strip tiles, then fits the shown tiles' videos in index order 0 to 15.
 */
#include "CSpeakerConfViewContainer.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include <obs/util/base.h>

#include "CConfView.h"
#include "CConfViewColumn.h"
#include "CConferenceManager.h"
#include "ConfLayoutUtil.h"

namespace {

// Number of strip tiles, which is also the cap on one page and on the strip count ChangeToView
// accepts.
constexpr int kStripTiles = 15;
// Index of the big tile, one past the last strip index, so 0..15 names every tile with no gap.
constexpr int kBigIndex = 15;
// Initial and smallest strip width; OnSizeChange never narrows the strip below it.
constexpr int kMinStripWidth = 138;

}  // namespace

CSpeakerConfViewContainer::CSpeakerConfViewContainer(QWidget* parent) : QObject(nullptr) {
  CreateHostWidget(parent, "confSpeakerPage");
  auto* layout = new QHBoxLayout(host_widget_);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  big_column_ = new CConfViewColumn(host_widget_);
  big_column_->InitView(1, SpeakerBigView);
  layout->addWidget(big_column_);
  auto* gap = new QWidget(host_widget_);
  gap->setFixedWidth(7);
  layout->addWidget(gap);
  normal_column_ = new CConfViewColumn(host_widget_);
  normal_column_->InitView(kStripTiles, SpeakerStripTile);
  normal_column_->setFixedWidth(kMinStripWidth);
  layout->addWidget(normal_column_);
  SetupItems(normal_column_);
}

CConfView* CSpeakerConfViewContainer::Tile(int index) const {
  if (index >= 0 && index < kStripTiles) return normal_column_->GetConfView(index);
  if (index == kBigIndex) return big_column_->GetConfView(0);
  return nullptr;
}

void CSpeakerConfViewContainer::Attach() { host_widget_->show(); }

void CSpeakerConfViewContainer::Detach() {
  host_widget_->hide();
  ShowPreviousNextButton(false);
  ShowBigView(false);
  ResetAllViewsControls();
}

// One of the count tiles is the big one: count 5 shows 4 strip tiles and returns the strip's list
// with 15 appended last. Counts outside 1..16 return an empty list and change nothing.
std::vector<int> CSpeakerConfViewContainer::ChangeToView(int count) {
  std::vector<int> out;
  if (count < 1 || count > kStripTiles + 1) return out;
  out = normal_column_->SetVisibleViewCount(count - 1);
  out.push_back(kBigIndex);
  return out;
}

bool CSpeakerConfViewContainer::IsValidIndex(int index) {
  if (index >= 0 && index <= kBigIndex) return true;
  blog(LOG_WARNING, "CSpeakerConfViewContainer::IsValidIndex=%d", index);
  return false;
}

// The big tile gets the width left beside the strip and the big column's height divided by its
// visible tiles; the strip tiles divide the strip's height. Layouts are applied first so the
// widths and heights read here are current, and again after the fixed sizes change.
void CSpeakerConfViewContainer::CalcViewsSize() {
  ActivateLayoutsDown(normal_column_);
  const int strip_width = normal_column_->minimumWidth();
  const std::vector<QWidget*> big = big_column_->GetVisibleView();
  if (!big.empty()) {
    const auto size = CConferenceManager::GetMax169RatioSize(host_widget_->width() - strip_width,
                                                             big_column_->height() / static_cast<int>(big.size()));
    for (QWidget* tile : big) tile->setFixedSize(qMax(0, size.first), qMax(0, size.second));
  }
  const std::vector<QWidget*> strip = normal_column_->GetVisibleView();
  if (!strip.empty()) {
    const auto size =
        CConferenceManager::GetMax169RatioSize(strip_width, normal_column_->height() / static_cast<int>(strip.size()));
    for (QWidget* tile : strip) tile->setFixedSize(qMax(0, size.first), qMax(0, size.second));
  }
  ActivateLayoutsDown(normal_column_);
}

void CSpeakerConfViewContainer::OnSizeChange() {
  ActivateLayoutsDown(normal_column_);
  // The first call with a laid-out strip records its size; later calls keep that width-to-height
  // ratio. Example: with 138x600 recorded, a new height of 900 gives width 207, which is applied
  // and recorded as 207x900; a height of 500 would give 115, below 138, so the width and the
  // record stay. While the record has a zero side, the current size is recorded instead.
  if (normal_column_size_.width() > 0 && normal_column_size_.height() > 0) {
    const double ratio = static_cast<double>(normal_column_size_.width()) / normal_column_size_.height();
    const int width = static_cast<int>(normal_column_->height() * ratio);
    if (width >= kMinStripWidth) {
      normal_column_->setFixedWidth(width);
      normal_column_size_ = QSize(width, normal_column_->height());
      ActivateLayoutsDown(normal_column_);
    }
  } else {
    normal_column_size_ = normal_column_->size();
  }
  UpdateSizeChange(normal_column_->width(), normal_column_->height());
  CalcViewsSize();
  std::vector<int> order;
  for (int index = 0; index < kStripTiles; ++index) order.push_back(index);
  order.push_back(kBigIndex);
  FitShownTiles(order);
}

void CSpeakerConfViewContainer::ResetAllViewsControls() {
  for (int index = 0; index <= kBigIndex; ++index) Tile(index)->ResetControls();
}

void CSpeakerConfViewContainer::UpdateCameraMute(int index, bool mute) {
  if (!IsValidIndex(index)) {
    blog(LOG_WARNING, "CSpeakerConfViewContainer::UpdateCameraMute, index=%d, mute=%d", index, mute ? 1 : 0);
    return;
  }
  if (index == kBigIndex)
    big_column_->UpdateCameraMute(0, mute);
  else
    normal_column_->UpdateCameraMute(index, mute);
}

// Column 0 is the strip, so its row is returned as the index without a range check; column 1 is
// the big tile; any other column gives -1.
int CSpeakerConfViewContainer::GetIndexbyRowColumn(int row, int column) {
  if (column == 0) return row;
  if (column == 1) return kBigIndex;
  return -1;
}

int CSpeakerConfViewContainer::GetPageSize() {
  if (!normal_column_) return 0;
  ActivateLayoutsDown(normal_column_);
  const int height = normal_column_->height();
  // Height of a 16:9 tile as wide as the strip (width times 9/16). Example: width 138 gives 77, so
  // a 600-px strip holds 7 tiles.
  const int tile_height = static_cast<int>(normal_column_->width() * 9.0 * 0.0625);
  if (tile_height <= 0) return 0;
  // The strip has 15 tiles; a longer strip would ask for tiles that do not
  // exist and show none at all.
  return std::min(height / tile_height, kStripTiles);
}
