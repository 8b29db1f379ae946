/*
 * Shows a translucent frameless layer holding one text-and-icon button that toggles the main
 * window's remote layout. The owner places it with ShowSwitchToPos. A click on the button, a press
 * in the top strip left of the button's right edge, or a double click anywhere runs
 * DoSwitchAction, which flips the layout, tells the link-mic peer unless running as fans,
 * refreshes the caption and hides the layer. Leaving the layer also hides it, and Reset hides it
 * 200 ms later through a posted UI task.
 */
#include "HoverRemoteSwitchWidget.h"

#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include "hostlink/HostLinkReceivers.h"
#include "PopupText.h"
#include "base/bind.h"
#include "obs/base/switches.h"
#include "obs/base/task_pool.h"
#include "window-basic-main.h"

namespace {
// A press on the layer itself counts as a switch only within its top 40 px (see mousePressEvent).
constexpr int kSwitchAreaHeight = 40;
constexpr int kResetHideMs = 200;
// Counts delayed Reset hides that ran after their layer was destroyed; only UI-thread tasks touch
// it.
int goneLayerHides = 0;
}  // namespace

int HoverRemoteSwitchWidget::GoneLayerHides() { return goneLayerHides; }

HoverRemoteSwitchWidget::HoverRemoteSwitchWidget(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint) {
  setObjectName("HoverRemoteSwitch");
  setWindowTitle("HoverTips");
  resize(240, 180);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  widgetContents = new QWidget(this);
  widgetContents->setObjectName("widgetContents");
  widgetContents->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout->addWidget(widgetContents);
  switchButton = new QPushButton(widgetContents);
  switchButton->setObjectName("switchButton");
  switchButton->move(12, 12);
  switchButton->setMinimumSize(20, 20);
  switchButton->setMaximumHeight(20);
  setStyleSheet(
      "QWidget#widgetContents { background: rgba(25,31,37,0.2); }\n"
      "QPushButton#switchButton { background: transparent; border: none; color: rgba(255,255,255,0.56); "
      "text-align: left; }\n"
      "QPushButton#switchButton:hover { color: white; }");
  setAttribute(Qt::WA_MouseTracking, true);
  connect(switchButton, &QPushButton::clicked, this, &HoverRemoteSwitchWidget::on_switchBtn_clicked);
  setAttribute(Qt::WA_TranslucentBackground, true);
  QFont font(QStringLiteral("微软雅黑"));
  font.setPointSize(11);
  switchButton->setFont(font);
  NormalIcon();
  switchButton->setIconSize(QSize(20, 20));
  SwitchTitle();
  auto* shadow = new QGraphicsDropShadowEffect(switchButton);
  shadow->setBlurRadius(0);
  shadow->setColor(QColor(70, 70, 70, 255));
  shadow->setOffset(1.0, 1.0);
  switchButton->setGraphicsEffect(shadow);
  // Watching the button's Enter and Leave events lets eventFilter swap between the plain and hover
  // icons.
  switchButton->installEventFilter(this);
}

void HoverRemoteSwitchWidget::ShowSwitchToPos(const QPoint& pos) {
  show();
  move(pos);
  raise();
  // Each showing starts with the plain icon, whatever the last hover left on the button.
  NormalIcon();
}

void HoverRemoteSwitchWidget::HideSwitch() { hide(); }

void HoverRemoteSwitchWidget::Reset() {
  SwitchTitle();
  // The posted task may run after the layer is deleted; the guarded pointer is null then, and the
  // task only counts the miss.
  QPointer<HoverRemoteSwitchWidget> self(this);
  task_pool::PostDelayedUITask(base::Closure([self] {
    if (self)
      self->HideSwitch();
    else
      ++goneLayerHides;
  }),
                               base::TimeDelta::FromMilliseconds(kResetHideMs));
}

void HoverRemoteSwitchWidget::SwitchTitle() {
  QString text;
  if (switches::HasSwitch(switches::kAsFans)) {
    text = PopupText("Sorvi.SwitchToBigScreen");
  } else {
    OBSBasic* main = OBSBasic::Get();
    text = PopupText(main && main->GetSwitchRemoteLayout() ? "Sorvi.SwitchToBigScreen_Anchor"
                                                           : "Sorvi.SwitchToBigScreen_Fans");
  }
  switchButton->setText(text);
  // The width is the text's advance plus 37 px, and the height is fixed at 20. For example, a
  // caption 100 px wide gives a 137×20 button. The width is recomputed on each call because the
  // caption depends on the mode and layout.
  switchButton->setFixedSize(QFontMetrics(switchButton->font()).horizontalAdvance(text) + 37, 20);
}

void HoverRemoteSwitchWidget::NormalIcon() {
  switchButton->setIcon(QIcon(":/res/images/big_screen.png"));
  hoverIconShown = false;
}

void HoverRemoteSwitchWidget::HoverIcon() {
  switchButton->setIcon(QIcon(":/res/images/big_screen_hover.png"));
  hoverIconShown = true;
}

void HoverRemoteSwitchWidget::DoSwitchAction() {
  // Holds the layout as it was before the toggle. Without a main window it stays false: nothing is
  // toggled, but the peer is still passed false.
  bool previous = false;
  if (OBSBasic* main = OBSBasic::Get()) {
    previous = main->GetSwitchRemoteLayout();
    main->SwitchRemoteLayout(!previous);
  }
  SwitchTitle();
  if (!switches::HasSwitch(switches::kAsFans))
    if (IHostLinkMic* linkMic = HostLinkMic()) linkMic->SwitchLayout(previous);
  HideSwitch();
}

void HoverRemoteSwitchWidget::on_switchBtn_clicked() { DoSwitchAction(); }

void HoverRemoteSwitchWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->pos();
  // The hit test is in dialog coordinates. geometry().right() is inclusive, so adding 1 makes the
  // bound exclusive, and widgetContents' x shifts it from content to dialog coordinates. With the
  // button at x 12 and 137 px wide, presses with x below 149 and y below 40 switch.
  if (p.y() < kSwitchAreaHeight && p.x() < switchButton->geometry().right() + 1 + widgetContents->x())
    DoSwitchAction();
  QDialog::mousePressEvent(event);
}

void HoverRemoteSwitchWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  // Double clicks switch anywhere on the layer, with no hit test.
  DoSwitchAction();
  QDialog::mouseDoubleClickEvent(event);
}

void HoverRemoteSwitchWidget::leaveEvent(QEvent* event) {
  HideSwitch();
  QDialog::leaveEvent(event);
}

void HoverRemoteSwitchWidget::keyPressEvent(QKeyEvent* event) {
  // Escape is dropped so QDialog's default handling does not reject and hide the layer.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

bool HoverRemoteSwitchWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == switchButton) {
    if (event->type() == QEvent::Enter) HoverIcon();
    if (event->type() == QEvent::Leave) NormalIcon();
  }
  return QDialog::eventFilter(watched, event);
}
