/*
 * Lays out the grid page as five rows of five CConfViewRow tiles between two expanding spacers,
 * plus an enlarged view at index 25 that lives in a frameless tool dialog. ChangeToView picks a
 * rows-by-columns shape for the member count, shows just those rows and tiles, and returns their
 * indexes in fill order. CalcViewsSize then gives every visible tile the largest 16:9 size that
 * fits its share of the page. ShowBigView creates the dialog on first use and re-centres it over
 * the page on every call.
 */
#include "CGridConfViewContainer.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <obs/util/base.h>

#include "CConfView.h"
#include "CConfViewRow.h"
#include "CConferenceManager.h"
#include "ConfLayoutUtil.h"

namespace {

struct Shape {
  int rows;
  int per_row;
};

// Smallest near-square shape holding count tiles; 7 gives 3x3, which ChangeToView fills as 3, 3
// and 1 tiles.
Shape ShapeFor(int count) {
  if (count <= 1) return {1, 1};
  if (count == 2) return {1, 2};
  if (count <= 4) return {2, 2};
  if (count <= 6) return {2, 3};
  if (count <= 9) return {3, 3};
  if (count <= 12) return {3, 4};
  if (count <= 16) return {4, 4};
  if (count <= 20) return {4, 5};
  return {5, 5};
}

}  // namespace

CGridConfViewContainer::CGridConfViewContainer(QWidget* parent) {
  CreateHostWidget(parent, "confGridPage");
  auto* layout = new QVBoxLayout(host_widget_);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  // All 25 tiles are created up front and only shown or hidden later, so tile index r*5+c always
  // maps to the same widget.
  for (int r = 0; r < 5; ++r) {
    auto* row = new CConfViewRow(host_widget_);
    row->InitView(5, GridTile);
    row->SetRowIndex(r);
    rows_.push_back(row);
    layout->addWidget(row);
  }
  layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  SetupItems(host_widget_);
}

CConfView* CGridConfViewContainer::Tile(int index) const {
  if (index >= 0 && index < 25) return rows_[static_cast<size_t>(index / 5)]->GetConfView(index % 5);
  if (index == 25) return big_view_;
  return nullptr;
}

void CGridConfViewContainer::Attach() { host_widget_->show(); }

void CGridConfViewContainer::Detach() {
  host_widget_->hide();
  ShowPreviousNextButton(false);
  ShowBigView(false);
  ResetAllViewsControls();
}

std::vector<int> CGridConfViewContainer::ChangeToView(int count) {
  std::vector<int> out;
  // Out-of-range counts return no indexes and leave the rows as they were.
  if (count < 1 || count > 25) return out;
  const Shape shape = ShapeFor(count);
  int remaining = count;
  for (int r = 0; r < 5; ++r) {
    CConfViewRow* row = rows_[static_cast<size_t>(r)];
    if (r < shape.rows) {
      row->show();
      const int k = std::min(shape.per_row, remaining);
      row->SetVisibleViewCount(k);
      // Indexes go row by row, so 7 tiles yield 0, 1, 2, 5, 6, 7, 10.
      for (int c = 0; c < k; ++c) out.push_back(r * 5 + c);
      remaining -= k;
    } else {
      row->hide();
      row->SetVisibleViewCount(0);
    }
  }
  CalcViewsSize();
  return out;
}

void CGridConfViewContainer::CalcViewsSize() {
  // Layouts are activated first so widths are current and again afterwards so the new fixed sizes
  // take effect.
  ActivateLayoutsDown(host_widget_);
  int n = 0;
  for (CConfViewRow* row : rows_)
    if (!row->isHidden()) ++n;
  if (n == 0) return;
  const int width = host_widget_->width();
  // Height is split evenly among visible rows and width among a row's visible tiles, so tiles in a
  // shorter last row may be wider.
  const int height = host_widget_->height() / n;
  for (CConfViewRow* row : rows_) {
    if (row->isHidden()) continue;
    const std::vector<QWidget*> tiles = row->GetVisibleView();
    if (tiles.empty()) continue;
    const auto size = CConferenceManager::GetMax169RatioSize(width / static_cast<int>(tiles.size()), height);
    for (QWidget* tile : tiles) tile->setFixedSize(size.first, size.second);
  }
  ActivateLayoutsDown(host_widget_);
}

void CGridConfViewContainer::OnSizeChange() {
  CalcViewsSize();
  UpdateSizeChange(host_widget_->width(), host_widget_->height());
  std::vector<int> order;
  for (int index = 0; index < 25; ++index) order.push_back(index);
  FitShownTiles(order);
}

void CGridConfViewContainer::ResetAllViewsControls() {
  for (int index = 0; index < 25; ++index) Tile(index)->ResetControls();
  if (big_view_) big_view_->ResetControls();
}

void CGridConfViewContainer::UpdateCameraMute(int index, bool mute) {
  if (!IsValidIndex(index)) {
    blog(LOG_WARNING, "CGridConfViewContainer::UpdateCameraMute, index=%d, mute=%d", index, mute ? 1 : 0);
    return;
  }
  if (index < 25)
    rows_[static_cast<size_t>(index / 5)]->UpdateCameraMute(index % 5, mute);
  else if (big_view_)
    big_view_->UpdateCameraMute(mute);
}

int CGridConfViewContainer::GetIndexbyRowColumn(int row, int column) {
  // Row 5, column 5 is the sentinel for the enlarged view.
  if (row == 5 && column == 5) return 25;
  if (row < 0 || column < 0 || row > 4 || column > 4) return -1;
  return row * 5 + column;
}

void CGridConfViewContainer::ShowBigView(bool show) {
  if (!big_view_window_) {
    big_view_window_ = new QDialog(host_widget_, Qt::Tool | Qt::FramelessWindowHint);
    big_view_window_->setObjectName("confBigViewWindow");
    big_view_window_->setStyleSheet("QWidget {background-color: #000000;}");
    auto* layout = new QHBoxLayout(big_view_window_);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    big_view_ = new CConfView(big_view_window_, GridBigView);
    layout->addWidget(big_view_, 0, Qt::AlignCenter);
  }
  // The page geometry is in parent coordinates, so it is mapped through the parent when there is
  // one; otherwise the widget's own rect is used.
  QWidget* base = host_widget_->parentWidget() ? host_widget_->parentWidget() : host_widget_;
  const QRect page = host_widget_->geometry();
  const QPoint a = host_widget_->parentWidget() ? base->mapToGlobal(page.topLeft()) : host_widget_->mapToGlobal(QPoint());
  const QPoint b = host_widget_->parentWidget() ? base->mapToGlobal(page.bottomRight())
                                                : host_widget_->mapToGlobal(host_widget_->rect().bottomRight());
  // The usable area is the page shrunk by fixed margins; the window gets the largest 16:9 size
  // within it, clamped to zero, and is centred in that area.
  const int e = b.x() - a.x() - 179;
  const int f = b.y() - a.y() - 99;
  const auto s = CConferenceManager::GetMax169RatioSize(e, f);
  big_view_window_->setFixedSize(qMax(0, s.first), qMax(0, s.second));
  big_view_window_->move(a.x() + (e - s.first) / 2 + 90, a.y() + (f - s.second) / 2 + 50);
  const auto inner = CConferenceManager::GetMax169RatioSize(big_view_window_->width(), big_view_window_->height());
  big_view_->setFixedSize(inner.first, inner.second);
  // Geometry is updated even when hiding, so the next show starts from the current page size.
  if (!show) {
    big_view_window_->hide();
    return;
  }
  big_view_window_->show();
  big_view_->UpdateSizeChange(big_view_window_->width(), big_view_window_->height());
}
