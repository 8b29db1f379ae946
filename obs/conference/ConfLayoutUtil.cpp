/*
 * Layout helpers: forcing pending Qt layouts so sizes can be read, and pinning a tile's video
 * widget to a stream's aspect.
 */
#include "ConfLayoutUtil.h"

#include <QLayout>
#include <QWidget>

#include <vector>

#include "CConfView.h"

void ActivateLayoutsDown(QWidget* target) {
  // From the window down: the view area itself may not have been laid out
  // yet either.
  std::vector<QWidget*> chain;
  // Collects target up to and including its window; the reverse walk then activates outer layouts
  // before inner ones, whose sizes depend on them.
  for (QWidget* w = target; w; w = w->isWindow() ? nullptr : w->parentWidget()) chain.push_back(w);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    QLayout* layout = (*it)->layout();
    if (!layout) continue;
    layout->invalidate();
    layout->activate();
  }
}

void FitVideoToStream(QWidget* video, CConfView* tile, int width, int height) {
  if (!video || !tile || !video->parentWidget()) return;
  QWidget* area = video->parentWidget()->parentWidget();
  if (!area || !area->isVisibleTo(area->window())) return;
  int w = width;
  int h = height;
  // Example: a 1280x720 stream in a 360-px-high area gets 640x360. With a zero side, the given
  // size is used as is.
  if (width != 0 && height != 0) {
    h = area->height();
    w = static_cast<int>(static_cast<double>(h) * width / height);
  }
  w = qMax(0, w);
  h = qMax(0, h);
  // Equal minimum and maximum pin the widget to exactly that size.
  video->setMinimumSize(w, h);
  video->setMaximumSize(w, h);
  tile->UpdateSizeChange(w, h);
  area->setStyleSheet("QWidget {background:#2A2A2A url(:/res/images/icon_loading.png) no-repeat center center;}");
}
