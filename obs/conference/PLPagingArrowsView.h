// The paging arrows over a conference layout: PLSpeakerLayoutView puts an up
// and a down arrow over the speaker strip, PLGridLayoutView a left and a right
// arrow over the grid page. An arrow shows only while the pointer is over the
// layout and only when the manager has a page in its direction; a click turns
// the page. The view is a transparent child of its host, in no layout, sized
// only through its owner's UpdateSizeChange; only its shown arrows take the
// pointer, so the tiles beneath keep their own hover and clicks, and the
// pointer over the layout is followed through the host's enter and leave.
// UI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

class PLImageStatusButton;

class PLPagingArrowsView : public QWidget {
  Q_OBJECT

 public:
  void setupItems();
  // show: each arrow by page availability; not show: both hidden.
  void updatePreNextStatus(bool show);
  // The pointer is over the layout and not on one of the arrows.
  bool mouseInView() const;
  // Places the arrows for the current size (also while the view is hidden,
  // when Qt delivers no resize event).
  void Relayout();
  PLImageStatusButton* preBtn() const { return preBtn_; }
  PLImageStatusButton* nextBtn() const { return nextBtn_; }

 protected:
  PLPagingArrowsView(QWidget* host, Qt::Orientation orientation);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void controlClick(QObject* sender);
  void UpdateHitArea();

  const Qt::Orientation orientation_;
  PLImageStatusButton* preBtn_ = nullptr;
  PLImageStatusButton* nextBtn_ = nullptr;
};

class PLSpeakerLayoutView : public PLPagingArrowsView {
  Q_OBJECT

 public:
  explicit PLSpeakerLayoutView(QWidget* host) : PLPagingArrowsView(host, Qt::Vertical) {}
};

class PLGridLayoutView : public PLPagingArrowsView {
  Q_OBJECT

 public:
  explicit PLGridLayoutView(QWidget* host) : PLPagingArrowsView(host, Qt::Horizontal) {}
};

// The three arrow operations of a layout container. Before SetupItems the
// other two do nothing.
template <class View>
class ConfPagingArrowsOwner {
 public:
  // The arrows view over `host`, at the host's size.
  void SetupItems(QWidget* host) {
    if (layout_view_ || !host) return;
    layout_view_ = new View(host);
    layout_view_->setGeometry(0, 0, host->width(), host->height());
    layout_view_->setupItems();
    layout_view_->raise();
    layout_view_->show();
  }
  void UpdateSizeChange(int width, int height) {
    if (!layout_view_) return;
    layout_view_->resize(width, height);
    layout_view_->Relayout();
  }
  // Queued to the UI loop, also when called on it.
  void PreviousNextButtonChange(bool show) {
    if (!layout_view_) return;
    View* view = layout_view_;
    QMetaObject::invokeMethod(view, [view, show] { view->updatePreNextStatus(show); }, Qt::QueuedConnection);
  }
  View* ArrowsView() const { return layout_view_; }

 protected:
  ~ConfPagingArrowsOwner() = default;
  QPointer<View> layout_view_;
};
