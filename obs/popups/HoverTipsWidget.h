// A tip bubble: a background picture, one wrapped text and, for the share
// guide, a close button. The type picks picture, text and margins.
// Thread: UI thread only.
#pragma once

#include <QMainWindow>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

// 0 start button, 1 several microphones, 2 and 3 no microphone (below and
// above), 4 share-live guide; 5 before a type is set.
using HoverTipsType = int;

class HoverTipsWidget : public QMainWindow {
  Q_OBJECT

 public:
  explicit HoverTipsWidget(QWidget* parent = nullptr);
  HoverTipsWidget(const HoverTipsWidget&) = delete;
  HoverTipsWidget& operator=(const HoverTipsWidget&) = delete;

  void SetStype(HoverTipsType type);
  HoverTipsType Type() const { return type; }
  void SetText(const QString& text);
  void SetFont(const QFont& font);
  void ShowAt(int x, int y);
  void SetOBSBasic(QWidget* window) { mainWindow = window; }

 public slots:
  void on_closeBtn_clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QWidget* widgetContents = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QLabel* timeLabel = nullptr;
  QPushButton* closeBtn = nullptr;
  QWidget* mainWindow = nullptr;
  HoverTipsType type = 5;
};
