// The label of one hotkey on the Hotkeys page. While the pointer is over it
// (or over its widget) it and its pair partner, the label of the other half
// of a hotkey pair, get the dynamic property "hotkeyPairHover", which the
// theme's style sheet shows.
// Thread: UI thread.
#pragma once

#include <QLabel>
#include <QPointer>

class OBSHotkeyWidget;

class OBSHotkeyLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;
  OBSHotkeyLabel(const OBSHotkeyLabel&) = delete;
  OBSHotkeyLabel& operator=(const OBSHotkeyLabel&) = delete;

  QPointer<OBSHotkeyLabel> pairPartner;
  QPointer<OBSHotkeyWidget> widget;

  void highlightPair(bool highlight);
  // Also the tooltip of the widget's edits, present and future.
  void setToolTip(const QString& toolTip);

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
};
