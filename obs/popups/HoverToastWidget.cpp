/*
 * Shows a one-line notice in a tool window that does not take focus. SetText sizes the window to
 * the text, and SetSuccessMode swaps the failure colour and icon set in the constructor for the
 * success ones; nothing here switches them back. ShowAt places the window and queues a delayed
 * hide on the UI task pool.
 */
#include "HoverToastWidget.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>

#include "PopupPlacement.h"
#include "PopupText.h"
#include "base/bind.h"
#include "obs/base/task_pool.h"

namespace {
// Hide delay in microseconds: 5000000 µs is 5 s.
constexpr int64_t kHideDelayUs = 5000000;
const char kFailureStyle[] = "background-color: #FFF0F0;border-radius: 5px;";
const char kSuccessStyle[] = "background-color: #EBFAF1;border-radius: 5px;";
}  // namespace

HoverToastWidget::HoverToastWidget(QWidget* parent) : QMainWindow(parent, Qt::Tool | Qt::FramelessWindowHint) {
  EnsurePopupResources();
  setAttribute(Qt::WA_TranslucentBackground);
  // Together with Qt::Tool and the NoFocus policy, showing the toast leaves focus and activation
  // with the window the user is working in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setObjectName("HoverToast");
  resize(321, 42);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setStyleSheet("QMainWindow {\n}\nQWidget#widgetContents {\nbackground-color: #FFF0F0;\nborder-radius: 5px;\n}");
  setWindowTitle(QCoreApplication::translate("HoverToast", "HoverToast"));

  widgetContents = new QWidget(this);
  widgetContents->setObjectName("widgetContents");
  horizontalLayout = new QHBoxLayout(widgetContents);
  horizontalLayout->setObjectName("horizontalLayout");
  horizontalLayout->setSpacing(2);
  horizontalLayout->setContentsMargins(15, 2, 15, 2);
  iconLabel = new QLabel(widgetContents);
  iconLabel->setObjectName("iconLabel");
  iconLabel->setFixedSize(28, 28);
  iconLabel->setAlignment(Qt::AlignCenter);
  iconLabel->setPixmap(QPixmap(":/res/images/failed_toast.png"));
  horizontalLayout->addWidget(iconLabel);
  toastLabel = new QLabel(widgetContents);
  toastLabel->setObjectName("toastLabel");
  toastLabel->setStyleSheet("font-family:\"微软雅黑\";");
  toastLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalLayout->addWidget(toastLabel);
  setCentralWidget(widgetContents);

  widgetContents->setStyleSheet(kFailureStyle);
  iconLabel->setPixmap(QPixmap(":/res/images/failed_toast.png"));
}

void HoverToastWidget::SetText(const QString& text) {
  toastLabel->setText(text);
  // The label's own font: the style sheet's family may fall back.
  toastLabel->ensurePolished();
  const int width = QFontMetrics(toastLabel->font()).horizontalAdvance(text);
  // The 60 px is the layout's fixed part: margins 15 + 15, icon 28 and spacing 2. For example, a
  // 200 px text gives a 260 px window.
  resize(width + 60, height());
}

void HoverToastWidget::ShowAt(int x, int y, bool raiseIt) {
  show();
  MovePopupOnScreen(this, QPoint(x, y));
  if (raiseIt) raise();
  // The toast may be deleted before its hide comes due (the copy toast of a
  // dialog dies with the dialog): the hide goes through a guarded pointer.
  QPointer<HoverToastWidget> self(this);
  // Each call queues its own hide and none is cancelled: after a show at 0 s and another at 3 s,
  // the first call's hide comes at 5 s.
  task_pool::PostDelayedUITask(base::Closure([self] {
                                 if (!self) return;
                                 self->hidesDue++;
                                 self->OnSecondTimeOut();
                               }),
                               base::TimeDelta::FromMicroseconds(kHideDelayUs));
}

void HoverToastWidget::OnSecondTimeOut() { hide(); }

void HoverToastWidget::SetSuccessMode() {
  widgetContents->setStyleSheet(kSuccessStyle);
  iconLabel->setPixmap(QPixmap(":/res/images/success_toast.png"));
}
