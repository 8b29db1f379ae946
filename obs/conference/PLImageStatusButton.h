// An image-only button of the conference views: it paints one of four
// pictures (normal, hover, pressed, disabled), switches them itself on entry,
// exit and press, shows the pointing hand over itself and keeps its own
// enabled flag apart from Qt's (Qt's stays true). `clicked` is emitted on a
// release inside. UI thread only.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QString>

class PLImageStatusButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit PLImageStatusButton(QWidget* parent = nullptr);

  // Sets all four pictures (each may be null), then re-applies the enabled
  // flag.
  void setImage(const QPixmap& normal, const QPixmap& hover, const QPixmap& pressed, const QPixmap& disable);
  // Resource names; an empty name keeps that picture. Then re-applies the
  // enabled flag.
  void setImageName(const QString& normal, const QString& hover, const QString& pressed, const QString& disable);
  // The button's own enabled flag: shows the normal picture when true, the
  // disabled one when false. Named apart from QWidget::setEnabled, which is
  // not virtual and must keep Qt's state alone.
  void setStatusEnabled(bool enabled);
  bool bEnabled() const { return enabled_; }
  // A null picture leaves the current one; the button repaints in any case.
  void setLayerImage(const QPixmap& image);

  QPixmap normalImage() const { return normal_; }
  QPixmap hoverImage() const { return hover_; }
  QPixmap pressedImage() const { return pressed_; }
  QPixmap disableImage() const { return disable_; }
  QPixmap currentImage() const { return current_; }

  // The pointer is over this button, in an active, visible window.
  bool mouseInView() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void CursorUpdate();

  bool enabled_ = true;
  QPixmap normal_;
  QPixmap hover_;
  QPixmap pressed_;
  QPixmap disable_;
  QPixmap current_;
};

// Shared by the conference views: the pointer lies in `widget`'s rectangle,
// the widget and its ancestors are visible, its window is shown and the
// application is active.
bool ConfPointerInWidget(const QWidget* widget);
