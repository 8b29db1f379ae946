/*
 * Shows a frameless, translucent tip bubble whose picture, text, margins and close button depend
 * on its type. The constructor builds the widget tree by hand and wires the close button by object
 * name. SetStype looks the type up in kRows and restyles the parts, and ShowAt places and raises
 * the bubble. A left click or loss of focus hides the other tips, but a click leaves the
 * share-live guide open; its close button hides the main window's guide and sends a usage log.
 */
#include "HoverTipsWidget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "OBSApp.h"
#include "OBSMainWindow.h"
#include "PopupPlacement.h"
#include "PopupText.h"
#include "hostlink/IPCClientManager.h"
#include "hostlink/IpcNotifyMgr.h"
#include "hostlink/IpcRecords.h"

namespace {
const char kStartTipsStyle[] =
    "QWidget#widgetContents {background-image: url(:/res/images/start_btn_tips.png);background-repeat: "
    "no-repeat;background-color: transparent;background-position:center;}";
const char kMicTipsStyle[] =
    "QWidget#widgetContents {background-image: url(:/res/images/multi_mic_tips.png);background-repeat: "
    "no-repeat;background-color: transparent;background-position:center;}";

// One row per tip type, indexed by the type value: the background sheet, the PopupText key, and
// the layout margins as left, top, right and bottom.
struct TipsRow {
  const char* style;
  const char* textKey;
  int left, top, right, bottom;
};
const TipsRow kRows[] = {
    {kStartTipsStyle, "Sorvi.StartButtonTips", 18, 28, 18, 13},
    {kMicTipsStyle, "Sorvi.MultiMicButtonTips", 18, 13, 18, 28},
    {kStartTipsStyle, "Sorvi.NoMicHintTips_Mac", 18, 28, 18, 13},
    {kMicTipsStyle, "Sorvi.NoMicHintTips_Mac", 18, 13, 18, 28},
    {kStartTipsStyle, "Sorvi.ShareLiveGuide", 18, 20, 18, 13},
};
// Index of the last row, and the only type that shows the close button and ignores clicks on the
// bubble.
constexpr int kShareGuide = 4;
}  // namespace

HoverTipsWidget::HoverTipsWidget(QWidget* parent) : QMainWindow(parent, Qt::FramelessWindowHint) {
  EnsurePopupResources();
  setAttribute(Qt::WA_TranslucentBackground);
  setObjectName("HoverTips");
  resize(240, 78);
  // The bubble picture is the tip's only ground: no part inside paints the
  // background the application's theme gives widgets.
  setStyleSheet(
      "QWidget {\nbackground-color: transparent;\n}\n"
      "QWidget#widgetContents {\nbackground-image: url(:/res/images/start_btn_tips.png);\nbackground-repeat: "
      "no-repeat;\nbackground-color: transparent;\nbackground-position:center;\n}\nQLabel#timeLabel{\nfont-family:"
      "\"微软雅黑\";\ncolor:#ffffff;\nfont-size:12px; \n}");
  setWindowTitle(QCoreApplication::translate("HoverTips", "HoverTips"));

  // The style sheets' #widgetContents and #timeLabel selectors and connectSlotsByName match the
  // object names set below, so renaming one drops its style or the close slot.
  widgetContents = new QWidget(this);
  widgetContents->setObjectName("widgetContents");
  horizontalLayout = new QHBoxLayout(widgetContents);
  horizontalLayout->setObjectName("horizontalLayout");
  horizontalLayout->setContentsMargins(18, 28, 18, 13);
  timeLabel = new QLabel(widgetContents);
  timeLabel->setObjectName("timeLabel");
  QFont font;
  font.setFamily(QString::fromUtf8("微软雅黑"));
  timeLabel->setFont(font);
  timeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  timeLabel->setWordWrap(true);
  timeLabel->setText(QCoreApplication::translate("HoverTips", "Sorvi.StartButtonTips"));
  horizontalLayout->addWidget(timeLabel);
  closeBtn = new QPushButton(widgetContents);
  closeBtn->setObjectName("closeBtn");
  closeBtn->setMaximumSize(16, 16);
  closeBtn->setStyleSheet(
      "QPushButton{\nfont-family:\"kxiconfont\";\nfont-size:12px;\nbackground-color: transparent;\ncolor: #FFFFFF;\n}\n");
  closeBtn->setText(QString(QChar(0xE98E)));
  closeBtn->setIconSize(QSize(16, 16));
  horizontalLayout->addWidget(closeBtn);
  setCentralWidget(widgetContents);
  // Runs after closeBtn has its object name, because it connects on_closeBtn_clicked by that name.
  QMetaObject::connectSlotsByName(this);
}

void HoverTipsWidget::SetStype(HoverTipsType newType) {
  type = newType;
  // Hiding the button and zeroing its maximum width first keeps it out of the layout for every
  // type but the share guide, including types outside the table.
  closeBtn->hide();
  closeBtn->setMaximumWidth(0);
  // A type outside 0..4, such as the initial 5, is stored but keeps the current picture, text and
  // margins.
  if (newType < 0 || newType > kShareGuide) return;
  const TipsRow& row = kRows[newType];
  widgetContents->setStyleSheet(row.style);
  timeLabel->setText(PopupText(row.textKey));
  horizontalLayout->setContentsMargins(row.left, row.top, row.right, row.bottom);
  if (newType == kShareGuide) {
    closeBtn->setMaximumWidth(16);
    closeBtn->show();
    timeLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The vertically centred alignment and 13 px sheet set here stay on the label if SetStype
    // later picks another type.
    timeLabel->setStyleSheet("QLabel#timeLabel{\nfont-family:\"微软雅黑\";\ncolor:#ffffff;\nfont-size:13px; \n}");
  }
}

void HoverTipsWidget::SetText(const QString& text) { timeLabel->setText(text); }
void HoverTipsWidget::SetFont(const QFont& font) { timeLabel->setFont(font); }

void HoverTipsWidget::ShowAt(int x, int y) {
  show();
  MovePopupOnScreen(this, QPoint(x, y));
  raise();
}

void HoverTipsWidget::mousePressEvent(QMouseEvent* event) {
  if (type == kShareGuide) {
    QMainWindow::mousePressEvent(event);
    return;
  }
  // Only a left press hides the tip; other buttons are taken here without reaching the base class.
  if (event->button() == Qt::LeftButton) hide();
}

void HoverTipsWidget::focusOutEvent(QFocusEvent*) { hide(); }

void HoverTipsWidget::on_closeBtn_clicked() {
  if (type != kShareGuide) return;
  if (OBSApp* app = App())
    if (OBSMainWindow* window = app->GetMainWindow()) window->HideShareAndStartGuide(true);
  NtfBILogReq req;
  req.gm_key = "share_and_start_tip_close";
  // The log request is sent only when the IPC client has a notify manager, whether or not the main
  // window was found above.
  if (auto notify = IPCClientManager::instance()->GetNotifyMgr()) notify->ReqBILog(req);
}
