// The blue tip with an arrow on one edge (new-user guide of the live-only
// window): title, text, page counter, next and close buttons; slides and
// fades in and out. Application-modal. UI thread only.
#pragma once

#include <QMainWindow>

#include <functional>

class OBSBasic;
class QLabel;
class QPushButton;
class QWidget;

// The edge that carries the arrow.
enum HoverTipsTypeEx { TIPS_EX_LEFT = 1, TIPS_EX_TOP = 2, TIPS_EX_RIGHT = 3, TIPS_EX_BOTTOM = 4 };

class HoverTipsExWidget : public QMainWindow {
  Q_OBJECT

 public:
  explicit HoverTipsExWidget(QWidget* parent = nullptr);

  void SetType(HoverTipsTypeEx type, int offset);
  // An empty title hides tipTitle (for good).
  void SetTitle(const QString& title);
  // Body text; the heights grow by 20 px for every full 240 px of text
  // width. The arrow is placed once the new sizes are in force.
  void SetText(const QString& text);
  void SetPageInfo(const QString& text);
  void SetNextAction(const QString& text, std::function<void()> callback);
  void SetCloseAction(std::function<void()> callback);
  void SetOBSBasic(OBSBasic* main) { basic = main; }
  void ShowAt(int x, int y);
  void Hide();

  // Form parts, for the guide and for tests.
  QWidget* TipWidget() const { return tipWidget; }
  QLabel* TipTitle() const { return tipTitle; }
  QLabel* TipText() const { return tipText; }
  QLabel* PageLabel() const { return pageLabel; }
  QLabel* ArrowLabel() const { return arrowLabel; }
  QPushButton* NextButton() const { return nextAction; }
  QPushButton* CloseButton() const { return closeBtn; }

 public slots:
  void on_nextAction_clicked();
  void on_closeBtn_clicked();

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void PlaceArrow();
  void Animate(const QPoint& from, const QPoint& to, double fromOpacity, double toOpacity, bool hideAtEnd);

  QWidget* widgetContents;
  QWidget* tipWidget;
  QLabel* tipTitle;
  QLabel* tipText;
  QLabel* pageLabel;
  QPushButton* nextAction;
  QPushButton* closeBtn;
  QLabel* arrowLabel;
  std::function<void()> nextCallback;
  std::function<void()> closeCallback;
  HoverTipsTypeEx arrowType = HoverTipsTypeEx(0);
  int arrowOffset = 0;
  OBSBasic* basic = nullptr;
  QString title;
};
