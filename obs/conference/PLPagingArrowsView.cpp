/*
 * Overlays a host widget with two paging arrows that turn the conference manager's pages: up and
 * down, or left and right, by orientation. setupItems builds the hidden buttons once, and Relayout
 * pins them to the edges after every size change. Host enter and leave events, and arrow clicks,
 * go through updatePreNextStatus. It asks the manager which directions have a page, shows those
 * arrows and refits the input mask.
 */
#include "PLPagingArrowsView.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QRegion>

#include "CConferenceManager.h"
#include "ConfResources.h"
#include "PLImageStatusButton.h"

PLPagingArrowsView::PLPagingArrowsView(QWidget* host, Qt::Orientation orientation)
    : QWidget(host), orientation_(orientation) {
  EnsureConferenceResources();
  setAutoFillBackground(false);
  setAttribute(Qt::WA_NoSystemBackground);
  // The view often takes no mouse events itself (see UpdateHitArea), so the host's Enter and Leave
  // events are how it learns where the pointer is.
  if (host) host->installEventFilter(this);
}

void PLPagingArrowsView::setupItems() {
  // A second call keeps the existing buttons.
  if (preBtn_) return;
  const bool vertical = orientation_ == Qt::Vertical;
  const QString pre = vertical ? "up_arrow" : "left_arrow";
  const QString next = vertical ? "down_arrow" : "right_arrow";
  // Arrows lie across the strip: 66 by 22 for up and down, 22 by 66 for left and right.
  const QSize size = vertical ? QSize(66, 22) : QSize(22, 66);
  auto make = [&](const QString& name) {
    auto* button = new PLImageStatusButton(this);
    button->setFixedSize(size);
    const QString normal = ":/res/images/conf/" + name + "_normal.png";
    const QString hover = ":/res/images/conf/" + name + "_hover.png";
    button->setImageName(normal, hover, hover, normal);
    button->hide();
    connect(button, &QAbstractButton::clicked, this, [this, button] { controlClick(button); });
    return button;
  };
  preBtn_ = make(pre);
  nextBtn_ = make(next);
  Relayout();
  UpdateHitArea();
}

void PLPagingArrowsView::Relayout() {
  if (!preBtn_) return;
  if (orientation_ == Qt::Vertical) {
    // Centred across the view, at the top and bottom edges; in a 200-wide view a 66-wide arrow
    // sits at x 67.
    preBtn_->move((width() - preBtn_->width()) / 2, 0);
    nextBtn_->move((width() - nextBtn_->width()) / 2, height() - nextBtn_->height());
  } else {
    preBtn_->move(0, (height() - preBtn_->height()) / 2);
    nextBtn_->move(width() - nextBtn_->width(), (height() - nextBtn_->height()) / 2);
  }
  UpdateHitArea();
}

// Only the shown arrows take the pointer; elsewhere it reaches the tiles.
void PLPagingArrowsView::UpdateHitArea() {
  QRegion area;
  if (preBtn_ && !preBtn_->isHidden()) area += preBtn_->geometry();
  if (nextBtn_ && !nextBtn_->isHidden()) area += nextBtn_->geometry();
  // With no arrow shown, the whole view passes the pointer through; otherwise the mask limits
  // input and drawing to the arrow rectangles.
  setAttribute(Qt::WA_TransparentForMouseEvents, area.isEmpty());
  if (area.isEmpty())
    clearMask();
  else
    setMask(area);
}

void PLPagingArrowsView::updatePreNextStatus(bool show) {
  if (!preBtn_) return;
  CConferenceManager* mgr = CConferenceManager::instance();
  preBtn_->setVisible(show && mgr->HasPreviousPage());
  nextBtn_->setVisible(show && mgr->HasNextPage());
  UpdateHitArea();
}

void PLPagingArrowsView::controlClick(QObject* sender) {
  CConferenceManager* mgr = CConferenceManager::instance();
  if (sender == preBtn_)
    mgr->SwitchToPreviousPage();
  else if (sender == nextBtn_)
    mgr->SwitchToNextPage();
  // The page changed, so both arrows are checked against the new position; show stays true because
  // the pointer is on an arrow.
  updatePreNextStatus(true);
}

bool PLPagingArrowsView::mouseInView() const {
  if (!ConfPointerInWidget(this)) return false;
  QWidget* under = QApplication::widgetAt(QCursor::pos());
  return under != preBtn_ && under != nextBtn_;
}

bool PLPagingArrowsView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && preBtn_) {
    if (event->type() == QEvent::Enter) {
      updatePreNextStatus(true);
    } else if (event->type() == QEvent::Leave) {
      // Still over the layout (its background or an arrow): no exit.
      if (!ConfPointerInWidget(this)) updatePreNextStatus(false);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void PLPagingArrowsView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
}
