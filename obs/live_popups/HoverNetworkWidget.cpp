/*
 * Builds a fixed 240×114 frameless tool pop-up with a title, a 48 px status picture and a status
 * line. SetSpeed turns a status code and rate into the text and picture. ShowAt and ShowAtTopLeft
 * show the pop-up, move it and activate it. The widget filters its own events, so it hides itself
 * once it loses activation.
 */
#include "HoverNetworkWidget.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

#include "IconFontHelper.h"
#include "PopupPlacement.h"
#include "PopupText.h"
#include "platform.h"

HoverNetworkWidget::HoverNetworkWidget(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Tool),
      title(new QLabel(this)),
      statusIcon(new QLabel(this)),
      statusInfo(new QLabel(this)) {
  EnsurePopupResources();
  setObjectName("HoverNetwork");
  // The child geometries below are absolute positions inside this fixed 240×114 area.
  setFixedSize(240, 114);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(
      "QDialog#HoverNetwork { background-color: rgba(44,45,47,0.92); border: 1px solid rgba(255,255,255,0.08); "
      "border-radius: 3px; }\nQLabel { color: #7AFFFFFF; background: transparent; }\nQLabel#title { font-size: 14px; }\n"
      "QLabel#net_status_info { font-size: 12px; }");
  title->setObjectName("title");
  title->setGeometry(16, 16, 150, 18);
  statusIcon->setObjectName("net_status_icon");
  statusIcon->setGeometry(16, 50, 48, 48);
  statusInfo->setObjectName("net_status_info");
  statusInfo->setGeometry(80, 66, 150, 18);
  // Plain text, so the status string is shown as typed and never parsed as rich text.
  statusInfo->setTextFormat(Qt::PlainText);
  title->setText(PopupText("Sorvi.CurrentNetwork"));
  IconFontHelper::instance().SetIcon(statusIcon, QChar(0xE62F), 48);
  setFocusPolicy(Qt::WheelFocus);
  SetAlwaysOnTop(this, true, false);
  // The dialog watches itself so that eventFilter receives its own WindowDeactivate.
  installEventFilter(this);
}

void HoverNetworkWidget::SetSpeed(int status, int kbps) {
  // Built for every status but appended only for 0 and 1; a kbps of 512 gives " (512kb/s)".
  const QString rate = QString::asprintf(" (%dkb/s)", kbps);
  QString text;
  const char* picture = nullptr;
  switch (status) {
    case 0:
      text = PopupText("Sorvi.NetworkGood") + rate;
      picture = ":/res/images/new/icon_network.png";
      break;
    case 1:
      text = PopupText("Sorvi.NetworkPoor") + rate;
      picture = ":/res/images/new/icon_network_poor.png";
      break;
    case 2:
      text = PopupText("Sorvi.NetworkBroken");
      picture = ":/res/images/new/icon_network_shut.png";
      break;
    default:
      break;
  }
  statusInfo->setText(text);
  if (!picture) {
    // An unknown status clears both rather than keeping the old ones.
    statusIcon->clear();
    return;
  }
  statusIcon->setPixmap(
      QPixmap(picture).scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void HoverNetworkWidget::ShowAt(int x, int y) {
  // The pop-up is shown first; the size read next is the fixed 240×114.
  show();
  const int w = width();
  const int h = height();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int sw = screen ? screen->geometry().width() : 0;
  // The pop-up is centred on x and measured against the primary screen's width only. For example,
  // x = 1850 on a 1920-wide screen gives left = 1730, and 1730 + 240 > 1920, so left becomes 1678.
  int left = x - w / 2;
  if (left + w > sw) left = sw - w - 2;
  MovePopupOnScreen(this, QPoint(left, y - h - 5));
  activateWindow();
}

void HoverNetworkWidget::ShowAtTopLeft(int x, int y) {
  show();
  MovePopupOnScreen(this, QPoint(x, y));
  activateWindow();
}

bool HoverNetworkWidget::eventFilter(QObject* watched, QEvent* event) {
  // Hides only when the window really is no longer active; returning true consumes the
  // deactivation.
  if (watched == this && event->type() == QEvent::WindowDeactivate && !isActiveWindow()) {
    hide();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
