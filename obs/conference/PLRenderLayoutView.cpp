/*
 * Builds and places the overlay items of one video tile and turns pointer actions into the tile's
 * callbacks. setupItemsWithType creates the labels, icons and the buttons the type calls for.
 * Relayout recomputes every position from the current size, the stored texts and the two bottom
 * offsets. The update methods change that state and relayout. Enter and leave show and hide the
 * corner buttons while tracking is on, and presses either fire the click callback or drag the
 * window.
 */
#include "PLRenderLayoutView.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QWindow>

#include "CConferenceManager.h"
#include "ConfResources.h"
#include "PLImageStatusButton.h"

namespace {

constexpr int kIconSize = 21;
constexpr int kButtonWidth = 26;
constexpr int kButtonHeight = 18;
constexpr int kOrgHeight = 12;
constexpr int kNameHeight = 14;

// Labels ignore the mouse so presses and hover over the text reach the overlay itself.
QLabel* MakeTextLabel(QWidget* parent, int pixel_size, const char* colour) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setWordWrap(false);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont font = label->font();
  font.setPixelSize(pixel_size);
  label->setFont(font);
  label->setStyleSheet(QString("QLabel {background: transparent; color: %1;}").arg(colour));
  return label;
}

}  // namespace

PLRenderLayoutView::PLRenderLayoutView(QWidget* parent) : QWidget(parent) {
  EnsureConferenceResources();
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  if (parent) {
    setGeometry(0, 0, parent->width(), parent->height());
    // Through this filter the overlay follows every resize of its parent (see eventFilter).
    parent->installEventFilter(this);
  }
}

QLabel* PLRenderLayoutView::makeRightImageView(const QString& resource) {
  auto* icon = new QLabel(this);
  icon->setFixedSize(kIconSize, kIconSize);
  icon->setPixmap(QPixmap(resource));
  icon->setScaledContents(true);
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  icon->hide();
  return icon;
}

void PLRenderLayoutView::setupItemsWithType(int type) {
  viewType_ = type;
  micMuteIcon_ = makeRightImageView(":/res/images/conf/mic_mute.png");
  muteBottom_ = 4;
  sharingIcon_ = makeRightImageView(":/res/images/conf/sharing.png");
  orgLabel_ = MakeTextLabel(this, 10, "#AAAAAA");
  orgBottom_ = 4;
  nameLabel_ = MakeTextLabel(this, 12, "#FFFFFF");

  QString control_normal, control_hover;
  // Only types 1, 2 and 5 get a control button, each with its own images; types 1 and 3 get a more
  // button; any other type has neither.
  if (type == 1) {
    control_normal = ":/res/images/conf/bigger_normal.png";
    control_hover = ":/res/images/conf/bigger_hover.png";
  } else if (type == 2) {
    control_normal = ":/res/images/conf/small_normal.png";
    control_hover = ":/res/images/conf/small_hover.png";
  } else if (type == 5) {
    control_normal = ":/res/images/conf/switch_video_normal.png";
    control_hover = ":/res/images/conf/switch_video_hover.png";
  }
  if (!control_normal.isEmpty()) {
    controlBtn_ = new PLImageStatusButton(this);
    controlBtn_->setFixedSize(kButtonWidth, kButtonHeight);
    controlBtn_->setImageName(control_normal, control_hover, control_hover, QString());
    controlBtn_->hide();
    connect(controlBtn_, &QAbstractButton::clicked, this, [this] { controlClick(controlBtn_); });
  }
  if (type == 1 || type == 3) {
    moreBtn_ = new PLImageStatusButton(this);
    moreBtn_->setFixedSize(kButtonWidth, kButtonHeight);
    moreBtn_->setImageName(":/res/images/conf/more_normal.png", ":/res/images/conf/more_hover.png",
                           ":/res/images/conf/more_hover.png", QString());
    moreBtn_->hide();
    connect(moreBtn_, &QAbstractButton::clicked, this, [this] { controlClick(moreBtn_); });
  }
  // Tracking decides whether enter and leave show the corner buttons; type 2 starts without it
  // until updateSize.
  tracking_ = type == 1 || type == 3 || type == 5;
  Relayout();
}

void PLRenderLayoutView::Relayout() {
  if (!nameLabel_) return;
  const int w = width();
  const int h = height();
  // Worked through for a 160 by 90 overlay with both offsets 4: icons at x 135, microphone at y
  // 65, sharing icon at y 40.
  const int icon_x = w - 4 - kIconSize;
  const int mic_y = h - muteBottom_ - kIconSize;
  micMuteIcon_->move(icon_x, mic_y);
  sharingIcon_->move(icon_x, mic_y - 4 - kIconSize);
  // Text starts at x 4 and leaves 20 free at the right; clamped so a narrow overlay gives width 0,
  // not a negative one.
  const int text_width = qMax(0, w - 4 - 20);
  // With the organisation shown (offset 4) and height 90, the organisation line sits at y 74 and
  // the name at y 58.
  const int org_y = h - orgBottom_ - kOrgHeight;
  orgLabel_->setGeometry(4, org_y, text_width, kOrgHeight);
  nameLabel_->setGeometry(4, org_y - 2 - kNameHeight, text_width, kNameHeight);
  // Eliding works from the stored full texts, so a wider overlay shows more of them again.
  orgLabel_->setText(orgLabel_->fontMetrics().elidedText(org_, Qt::ElideRight, text_width));
  nameLabel_->setText(nameLabel_->fontMetrics().elidedText(name_, Qt::ElideRight, text_width));
  if (controlBtn_) controlBtn_->move(4, 4);
  if (moreBtn_) moreBtn_->move(w - 4 - kButtonWidth, 4);
}

void PLRenderLayoutView::updateSize() {
  if (QWidget* parent = parentWidget()) resize(parent->size());
  if (viewType_ == 1 || viewType_ == 2 || viewType_ == 3 || viewType_ == 5) tracking_ = true;
}

void PLRenderLayoutView::updateName(const QString& name) {
  name_ = name;
  Relayout();
}

void PLRenderLayoutView::updateOrg(const QString& org) {
  org_ = org;
  // An empty organisation sets the offset to 4 minus the label height, -8 for 12, so org_y becomes
  // h - 4 and the name moves down by 12.
  if (orgLabel_) orgBottom_ = org.isEmpty() ? 4 - orgLabel_->height() : 4;
  Relayout();
}

void PLRenderLayoutView::updateMicMute(bool muted) {
  // Each mute update also refits the overlay and turns tracking on for types 1, 2, 3 and 5.
  updateSize();
  if (!micMuteIcon_) return;
  micMuteIcon_->setVisible(muted);
  // When hidden the offset is -21, so mic_y equals h and the sharing icon lands at h - 25, where
  // the shown microphone sits.
  muteBottom_ = muted ? 4 : -micMuteIcon_->height();
  Relayout();
}

void PLRenderLayoutView::updateSharingStatus(bool sharing) {
  if (sharingIcon_) sharingIcon_->setVisible(sharing);
}

void PLRenderLayoutView::resetAll() {
  name_.clear();
  org_.clear();
  if (nameLabel_) nameLabel_->clear();
  if (orgLabel_) orgLabel_->clear();
  if (micMuteIcon_) micMuteIcon_->hide();
  if (sharingIcon_) sharingIcon_->hide();
}

void PLRenderLayoutView::controlClick(QObject* sender) {
  // The second check keeps a null sender from matching a button that was never created.
  if (sender == controlBtn_ && controlBtn_) {
    if (control_callback_) control_callback_();
  } else if (sender == moreBtn_ && moreBtn_) {
    if (more_callback_) more_callback_();
  }
}

bool PLRenderLayoutView::mouseInView() const { return ConfPointerInWidget(this); }

bool PLRenderLayoutView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) resize(parentWidget()->size());
  return QWidget::eventFilter(watched, event);
}

void PLRenderLayoutView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
}

void PLRenderLayoutView::enterEvent(QEvent* event) {
  QWidget::enterEvent(event);
  if (!tracking_) return;
  if (controlBtn_) controlBtn_->show();
  // The host check runs at each entry, so the more button follows the current host role.
  if (moreBtn_ && CConferenceManager::instance()->GetIsHost()) moreBtn_->show();
}

void PLRenderLayoutView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (!tracking_) return;
  // Qt may report a leave while the pointer is still over the overlay (on one
  // of its buttons): only leaving the rectangle counts.
  if (mouseInView()) return;
  if (controlBtn_) controlBtn_->hide();
  if (moreBtn_) moreBtn_->hide();
}

void PLRenderLayoutView::mousePressEvent(QMouseEvent* event) {
  // While the window may be moved, a press starts a drag instead of firing the click callback;
  // other buttons are accepted and ignored.
  if (bMouseDownCanMoveWindow) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    QWidget* top = window();
    QWindow* handle = top ? top->windowHandle() : nullptr;
    // A system move hands the drag to the window manager and needs no move or release handling
    // here.
    if (handle && handle->startSystemMove()) return;
    // No window manager to move it: follow the pointer until the release.
    dragging_ = true;
    // Offset from the window's frame corner to the pointer, so the window moves without jumping.
    drag_offset_ = event->globalPos() - top->frameGeometry().topLeft();
    return;
  }
  if (click_callback_) click_callback_();
  QWidget::mousePressEvent(event);
}

void PLRenderLayoutView::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) {
    window()->move(event->globalPos() - drag_offset_);
    event->accept();
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void PLRenderLayoutView::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_) {
    // The release applies the last position and ends the drag.
    window()->move(event->globalPos() - drag_offset_);
    dragging_ = false;
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}
