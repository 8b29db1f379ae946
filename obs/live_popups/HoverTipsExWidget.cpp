/*
 * Shows a blue tip bubble in a translucent, application-modal frameless window, with an arrow
 * label at its edge. The bubble holds a title, a text, a page label, a next button and a close
 * button. SetType stores the arrow side and offset. SetTitle must come before SetText, because
 * SetText picks its heights from the stored title, resizes the window from the text width and
 * posts PlaceArrow. ShowAt and Hide run a 300 ms fade combined with a 4 px slide. The next and
 * close buttons call the stored callbacks through by-name slot connections.
 */
#include "HoverTipsExWidget.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

#include "IconFontHelper.h"
#include "PopupPlacement.h"
#include "PopupText.h"
#include "base/message_loop.h"

namespace {

// Rounds half away from zero; (3 + 4) × 0.5 = 3.5 becomes 4. Used as the slide's keyframe at 40 %.
QPoint Midpoint(const QPoint& a, const QPoint& b) {
  return QPoint(int(std::lround((a.x() + b.x()) * 0.5)), int(std::lround((a.y() + b.y()) * 0.5)));
}

}  // namespace

HoverTipsExWidget::HoverTipsExWidget(QWidget* parent)
    : QMainWindow(parent, Qt::FramelessWindowHint | Qt::Tool) {
  EnsurePopupResources();
  setObjectName("HoverTipsEx");
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowModality(Qt::ApplicationModal);
  // 316×156 is the 300×140 bubble plus an 8 px rim on each side, where the 16×16 arrow label sits.
  resize(316, 156);

  widgetContents = new QWidget(this);
  widgetContents->setObjectName("widgetContents");
  // Nothing inside the tip paints a background of its own but the blue
  // bubble, whatever the application's theme gives widgets.
  widgetContents->setStyleSheet("QWidget { background: transparent; }");
  setCentralWidget(widgetContents);

  tipWidget = new QWidget(widgetContents);
  tipWidget->setObjectName("tipWidget");
  tipWidget->setAttribute(Qt::WA_StyledBackground);
  tipWidget->setGeometry(8, 8, 300, 140);
  tipWidget->setMinimumSize(300, 100);
  tipWidget->setStyleSheet(
      "QWidget#tipWidget { background-color: #3296FA; border-radius: 3px; }\n"
      // Pure white: on this blue anything dimmer falls below a 3:1 contrast.
      "QLabel#tipTitle { font-size: 16px; color: #FFFFFF; }\n"
      "QLabel#tipText { font-size: 14px; color: #FFFFFF; }\n"
      "QLabel#pageLabel { font-size: 14px; color: #FFFFFF; }\n"
      "QPushButton#nextAction { border: 1px solid white; border-radius: 3px; font-size: 14px; color: #FFFFFF; "
      "background: transparent; }\n"
      "QPushButton#closeBtn { font-family: \"kxiconfont\"; font-size: 12px; color: white; background: transparent; "
      "border: none; }");
  auto* tipLayout = new QVBoxLayout(tipWidget);
  tipLayout->setSpacing(0);
  tipLayout->setContentsMargins(20, 12, 12, 20);

  auto* topWidgets = new QWidget(tipWidget);
  topWidgets->setObjectName("topWidgets");
  auto* topLayout = new QHBoxLayout(topWidgets);
  topLayout->setSpacing(0);
  topLayout->setContentsMargins(0, 0, 0, 0);
  auto* tipContent = new QWidget(topWidgets);
  tipContent->setObjectName("tipContent");
  auto* contentLayout = new QVBoxLayout(tipContent);
  contentLayout->setSpacing(0);
  contentLayout->setContentsMargins(0, 8, 12, 0);
  tipTitle = new QLabel(tipContent);
  tipTitle->setObjectName("tipTitle");
  tipTitle->setFixedHeight(20);
  tipTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  tipTitle->setWordWrap(true);
  tipTitle->setTextFormat(Qt::PlainText);
  tipText = new QLabel(tipContent);
  tipText->setObjectName("tipText");
  // A starting height only; SetText replaces it with one derived from the text width.
  tipText->setFixedHeight(40);
  tipText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  tipText->setWordWrap(true);
  contentLayout->addWidget(tipTitle);
  contentLayout->addStretch();
  contentLayout->addWidget(tipText);
  contentLayout->addStretch();
  auto* closeBtnWidget = new QWidget(topWidgets);
  closeBtnWidget->setObjectName("closeBtnWidget");
  closeBtnWidget->setFixedWidth(16);
  auto* closeLayout = new QVBoxLayout(closeBtnWidget);
  closeLayout->setContentsMargins(0, 0, 0, 0);
  closeBtn = new QPushButton(closeBtnWidget);
  closeBtn->setObjectName("closeBtn");
  closeBtn->setMaximumSize(16, 16);
  closeBtn->setIconSize(QSize(16, 16));
  IconFontHelper::instance().SetIcon(closeBtn, QChar(0xE98E), 12);
  closeLayout->addWidget(closeBtn);
  closeLayout->addStretch();
  topLayout->addWidget(tipContent);
  topLayout->addWidget(closeBtnWidget);

  auto* bottomWidgets = new QWidget(tipWidget);
  bottomWidgets->setObjectName("bottomWidgets");
  bottomWidgets->setFixedHeight(30);
  auto* bottomLayout = new QHBoxLayout(bottomWidgets);
  bottomLayout->setSpacing(0);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  pageLabel = new QLabel(bottomWidgets);
  pageLabel->setObjectName("pageLabel");
  pageLabel->setFixedHeight(20);
  nextAction = new QPushButton(bottomWidgets);
  nextAction->setObjectName("nextAction");
  nextAction->setFixedSize(74, 28);
  bottomLayout->addWidget(pageLabel);
  bottomLayout->addWidget(nextAction);

  tipLayout->addWidget(topWidgets);
  tipLayout->addWidget(bottomWidgets);

  arrowLabel = new QLabel(widgetContents);
  arrowLabel->setObjectName("arrow_label");
  arrowLabel->setGeometry(0, 80, 16, 16);
  arrowLabel->setStyleSheet("border-image: url(:/res/images/arrow_all.png);");

  // Connects on_nextAction_clicked and on_closeBtn_clicked through the object names "nextAction"
  // and "closeBtn". It must run after those children exist, and renaming them silently drops the
  // connections.
  QMetaObject::connectSlotsByName(this);
}

void HoverTipsExWidget::SetType(HoverTipsTypeEx type, int offset) {
  // The values are only stored; they take effect at the next PlaceArrow, ShowAt or Hide.
  arrowType = type;
  arrowOffset = offset;
}

void HoverTipsExWidget::SetTitle(const QString& text) {
  title = text;
  tipTitle->setText(text);
  // An empty title hides its label, and SetText then uses the shorter heights.
  if (text.isEmpty()) tipTitle->hide();
}

void HoverTipsExWidget::SetText(const QString& text) {
  // The 85 % line-height wrapper goes around the text as given, which may itself be HTML.
  tipText->setText("<p style='line-height:85%'>" + text + "</p>");
  // The width is measured on the text with its tags stripped, laid out as a single line.
  QTextDocument plain;
  plain.setHtml(text);
  const int w = QFontMetrics(tipText->font()).boundingRect(plain.toPlainText()).width();
  // Adds 20 px for each full 240 px of single-line width. For example, w = 500 gives 500/240 = 2,
  // so f = 40. With a title that means a window of 180, a bubble of 164 and a text of 60; without
  // a title, 160 and 144.
  const int f = (w / 240) * 20;
  if (title.isEmpty()) {
    setFixedHeight(f + 120);
    tipWidget->setFixedHeight(f + 104);
  } else {
    setFixedHeight(f + 140);
    tipWidget->setFixedHeight(f + 124);
  }
  tipText->setFixedHeight(f + 20);
  // The tip may be gone when the posted placement runs.
  QPointer<HoverTipsExWidget> self(this);
  auto place = [self] {
    if (self) self->PlaceArrow();
  };
  // Placement is deferred to a later turn of the loop, after the new heights are set. It uses the
  // UI message loop when one exists, otherwise a queued Qt call.
  if (base::MessageLoop* ui = base::GetUIMessageLoop())
    ui->PostTask(FROM_HERE, base::Closure(place));
  else
    QMetaObject::invokeMethod(this, place, Qt::QueuedConnection);
}

// The right and bottom cases read the current window size, so they depend on the heights SetText
// set. The offset runs along the chosen edge; an unknown type leaves the arrow where it is.
void HoverTipsExWidget::PlaceArrow() {
  switch (arrowType) {
    case TIPS_EX_LEFT:
      arrowLabel->move(0, arrowOffset);
      break;
    case TIPS_EX_TOP:
      arrowLabel->move(arrowOffset, 0);
      break;
    case TIPS_EX_RIGHT:
      arrowLabel->move(width() - arrowLabel->width(), arrowOffset);
      break;
    case TIPS_EX_BOTTOM:
      arrowLabel->move(arrowOffset, height() - arrowLabel->height());
      break;
    default:
      break;
  }
}

void HoverTipsExWidget::SetPageInfo(const QString& text) { pageLabel->setText(text); }

void HoverTipsExWidget::SetNextAction(const QString& text, std::function<void()> callback) {
  nextCallback = std::move(callback);
  nextAction->setText(text);
}

void HoverTipsExWidget::SetCloseAction(std::function<void()> callback) { closeCallback = std::move(callback); }

void HoverTipsExWidget::Animate(const QPoint& from, const QPoint& to, double fromOpacity, double toOpacity,
                                bool hideAtEnd) {
  // Each call makes a new group owned by the tip and deleted when it stops. A show and a hide
  // started close together therefore both drive the opacity and position.
  auto* group = new QParallelAnimationGroup(this);
  auto* fade = new QPropertyAnimation(this, "windowOpacity", group);
  fade->setDuration(300);
  fade->setStartValue(fromOpacity);
  fade->setEndValue(toOpacity);
  auto* slide = new QPropertyAnimation(this, "pos", group);
  slide->setDuration(300);
  slide->setKeyValueAt(0, from);
  // A midpoint keyframe at 40 % under an InOutQuad curve, so the slide covers half its distance
  // early.
  slide->setKeyValueAt(0.4, Midpoint(from, to));
  slide->setKeyValueAt(1, to);
  slide->setEasingCurve(QEasingCurve::InOutQuad);
  group->addAnimation(fade);
  group->addAnimation(slide);
  // Only Hide asks for this; the tip is hidden when the fade-out ends, not when it starts.
  if (hideAtEnd) connect(group, &QParallelAnimationGroup::finished, this, &QWidget::hide);
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

void HoverTipsExWidget::ShowAt(int x, int y) {
  QPoint slide;
  // The tip slides 4 px in the direction of its arrow side. With the arrow on the left and x =
  // 100, it rests at 104 (if that is on screen) and starts at 100. An unknown type fades in place.
  switch (arrowType) {
    case TIPS_EX_LEFT:
      slide.rx() = 4;
      break;
    case TIPS_EX_TOP:
      slide.ry() = 4;
      break;
    case TIPS_EX_RIGHT:
      slide.rx() = -4;
      break;
    case TIPS_EX_BOTTOM:
      slide.ry() = -4;
      break;
    default:
      break;
  }
  // Where the tip comes to rest stays on the screen of the point asked for.
  const QPoint end = KeepPopupOnScreen(QPoint(x, y) + slide, size());
  const QPoint start = end - slide;
  show();
  move(start);
  raise();
  // Starts from fully transparent so the fade-in is not preceded by a frame at full opacity.
  setWindowOpacity(0);
  Animate(start, end, 0.0, 1.0, false);
}

// Unlike the immediate hide(), this slides 4 px back the way ShowAt came, fades out and hides at
// the end.
void HoverTipsExWidget::Hide() {
  const QPoint start = pos();
  QPoint end = start;
  switch (arrowType) {
    case TIPS_EX_LEFT:
      end.rx() -= 4;
      break;
    case TIPS_EX_TOP:
      end.ry() -= 4;
      break;
    case TIPS_EX_RIGHT:
      end.rx() += 4;
      break;
    case TIPS_EX_BOTTOM:
      end.ry() += 4;
      break;
    default:
      break;
  }
  Animate(start, end, 1.0, 0.0, true);
}

// The actions run from copies: an action may store the tip's next action
// (the next step does), which would destroy the running one.
void HoverTipsExWidget::on_nextAction_clicked() {
  const std::function<void()> action = nextCallback;
  if (action) action();
}

void HoverTipsExWidget::on_closeBtn_clicked() {
  // The tip is hidden before the callback runs, so the callback may show it again.
  hide();
  const std::function<void()> action = closeCallback;
  if (action) action();
}

void HoverTipsExWidget::focusOutEvent(QFocusEvent* event) {
  QMainWindow::focusOutEvent(event);
  // Any loss of focus hides the tip at once, with no fade.
  hide();
}
