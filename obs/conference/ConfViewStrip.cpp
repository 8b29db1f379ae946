/*
 * Builds a strip's tiles once and answers position-based requests on them. InitView fills views_
 * and the box layout. Until it runs, views_ is empty, so every accessor returns null or an empty
 * list and UpdateCameraMute only logs. Positions are checked by Valid against views_.size(), not
 * against view_count_.
 */
#include "ConfViewStrip.h"

#include <QBoxLayout>
#include <QSpacerItem>

#include <obs/util/base.h>

ConfViewStrip::ConfViewStrip(QWidget* parent, Qt::Orientation orientation, int view_count, const char* warning)
    : QWidget(parent), orientation_(orientation), view_count_(view_count), warning_(warning) {}

void ConfViewStrip::InitView(int count, ConfViewItemType type) {
  // Only a strip with no tiles yet is built. A negative count leaves view_count_ as the
  // constructor set it.
  if (!views_.empty() || count < 0) return;  // built once
  view_count_ = count;
  views_.assign(static_cast<size_t>(count), nullptr);
  auto* layout = new QBoxLayout(orientation_ == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom,
                                this);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  auto spacer = [this] {
    return orientation_ == Qt::Horizontal ? new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum)
                                          : new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
  };
  layout->addItem(spacer());
  for (int i = 0; i < count; ++i) {
    auto* view = new CConfView(this, type);
    // Only tiles of a vertical strip receive their position through SetIndex.
    if (orientation_ == Qt::Vertical) view->SetIndex(i);
    views_[static_cast<size_t>(i)] = view;
    layout->addWidget(view, 0, Qt::AlignHCenter | Qt::AlignVCenter);
  }
  layout->addItem(spacer());
}

std::vector<int> ConfViewStrip::SetVisibleViewCount(int n) {
  std::vector<int> out;
  if (n < 0 || n > static_cast<int>(views_.size())) return out;
  for (int i = 0; i < static_cast<int>(views_.size()); ++i) {
    views_[static_cast<size_t>(i)]->setVisible(i < n);
    if (i < n) out.push_back(i);
  }
  return out;
}

CConfView* ConfViewStrip::GetConfView(int position) const {
  return Valid(position) ? views_[static_cast<size_t>(position)] : nullptr;
}

IConfRenderView* ConfViewStrip::GetViewWId(int position) const {
  return Valid(position) ? views_[static_cast<size_t>(position)]->GetViewWId() : nullptr;
}

QWidget* ConfViewStrip::GetViewWidget(int position) const {
  return Valid(position) ? views_[static_cast<size_t>(position)]->GetViewWidget() : nullptr;
}

std::vector<QWidget*> ConfViewStrip::GetVisibleView() const {
  std::vector<QWidget*> out;
  for (CConfView* view : views_)
    if (view->isVisibleTo(view->window())) out.push_back(view);
  return out;
}

void ConfViewStrip::UpdateCameraMute(int position, bool mute) {
  if (!Valid(position)) {
    // warning_ is used as a printf-style format taking two ints: the position, and the mute flag
    // as 0 or 1.
    blog(LOG_WARNING, warning_, position, mute ? 1 : 0);
    return;
  }
  views_[static_cast<size_t>(position)]->UpdateCameraMute(mute);
}
