// The overlay over a conference tile's video: name and organisation at the
// bottom left, the microphone-muted and sharing icons at the bottom right and,
// by the tile's kind, a control and a more button at the top corners that show
// while the pointer is over the tile. A transparent child of the tile's
// "confLayoutView", in no layout, kept at that widget's size; its items are
// placed by explicit geometry. User actions go out through three callbacks
// the tile installs. UI thread only.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class PLImageStatusButton;

class PLRenderLayoutView : public QWidget {
  Q_OBJECT

 public:
  using Callback = std::function<void()>;

  explicit PLRenderLayoutView(QWidget* parent);

  void setupItemsWithType(int type);
  // Refits the overlay to its parent; from then on types 1, 2, 3 and 5
  // follow the pointer.
  void updateSize();
  // Plain text; never read as rich text.
  void updateName(const QString& name);
  // An empty organisation moves its line below the bottom edge and the name
  // onto the bottom line.
  void updateOrg(const QString& org);
  // A hidden microphone icon moves below the bottom edge and the sharing icon
  // takes the bottom-right place.
  void updateMicMute(bool muted);
  void updateSharingStatus(bool sharing);
  // Empty texts, both icons hidden; the lines and icons stay where they are.
  void resetAll();
  bool mouseInView() const;

  void SetClickCallback(Callback cb) { click_callback_ = std::move(cb); }
  void SetControlCallback(Callback cb) { control_callback_ = std::move(cb); }
  void SetMoreCallback(Callback cb) { more_callback_ = std::move(cb); }
  void SetMouseDownCanMoveWindow(bool can) { bMouseDownCanMoveWindow = can; }
  bool mouseDownCanMoveWindow() const { return bMouseDownCanMoveWindow; }

  int viewType() const { return viewType_; }
  bool IsTracking() const { return tracking_; }
  QLabel* nameLabel() const { return nameLabel_; }
  QLabel* orgLabel() const { return orgLabel_; }
  QLabel* micMuteIcon() const { return micMuteIcon_; }
  QLabel* sharingIcon() const { return sharingIcon_; }
  PLImageStatusButton* controlBtn() const { return controlBtn_; }
  PLImageStatusButton* moreBtn() const { return moreBtn_; }
  // The full texts (the labels show them elided to fit).
  QString NameText() const { return name_; }
  QString OrgText() const { return org_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QLabel* makeRightImageView(const QString& resource);
  void controlClick(QObject* sender);
  void Relayout();

  int viewType_ = 0;
  bool tracking_ = false;
  bool bMouseDownCanMoveWindow = false;
  QLabel* orgLabel_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QLabel* micMuteIcon_ = nullptr;
  QLabel* sharingIcon_ = nullptr;
  PLImageStatusButton* controlBtn_ = nullptr;
  PLImageStatusButton* moreBtn_ = nullptr;
  QString name_;
  QString org_;
  // Distance of the organisation line's and the microphone icon's bottom
  // above the overlay's bottom (negative: below the edge).
  int orgBottom_ = 4;
  int muteBottom_ = 4;
  Callback click_callback_;
  Callback control_callback_;
  Callback more_callback_;
  // A window drag without the window manager's help: the press point inside
  // the window while the button is down.
  bool dragging_ = false;
  QPoint drag_offset_;
};
