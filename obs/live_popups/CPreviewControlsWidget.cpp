/*
 * Builds the frameless, translucent overlay laid over the live preview. It holds an on-air badge
 * with the live duration, a centred tip line with a drop shadow, the push and refresh prompts
 * beside the comment-panel tab, and a beautify switch with a volume button. Callers show and hide
 * pieces by PREVIEW_* numbers through ControlElement, and streaming start and stop swap the status
 * row for the tip line. Clicks arrive both through the by-name slots and through
 * OnPreviewCtrlMouseEvent, which hit-tests the cursor against the visible controls and emits the
 * same signals. Hover and press on the beautify box go through an event filter whose retirement
 * flag every overlay shares.
 */
#include "CPreviewControlsWidget.h"

#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <atomic>

#include "HoverVolumeWidget.h"
#include "IconFontHelper.h"
#include "OBSEventFilter.h"
#include "PopupText.h"
#include "platform.h"

namespace {

// Set once a beautify container has received its destroy event: the filter
// of every overlay ignores all events from then on.
std::atomic<bool> g_beautifyRetired{false};

// Set once on the whole overlay after setupUi. The #00000000 grounds keep the translucent window
// see-through, and the named rules style each control by its object name.
const char kOverlayStyle[] =
    "QWidget {font-family: \"微软雅黑\"; background-color: #00000000;}\n"
    "QWidget#widgetContents {background-color: #00000000; qproperty-alignment: AlignCenter;}\n"
    "QWidget#widget_live_status {background-color: #D45948; border-top-left-radius: 2px; "
    "border-bottom-left-radius: 2px;}\n"
    "QLabel#label_status {font-size: 10px; color: #FFFFFF;}\n"
    "QLabel#label_time {font-size: 12px; color: #FFFFFF;}\n"
    "QLabel#label_tips {font-size: 20px; color: #FFFFFF;}\n"
    "QLabel#label_tips_shadow {font-size: 20px; color: rgba(25,31,37,0.4);}\n"
    "QPushButton#hide_msg_btn {font-family: \"kxiconfont\"; font-size: 12px; background-color: #1E2022; "
    "border: 1px solid #000000; border-right: none; border-top-left-radius: 3px; border-bottom-left-radius: 3px; "
    "color: rgba(255,255,255,0.56);}\n"
    "QLabel#label_beautify_icon {font-family: \"kxiconfont\"; font-size: 14px; color: #191F25;}\n"
    "QLabel#label_beautify_text {font-size: 12px; color: #191F25;}\n"
    "QWidget#beautify_container {background-color: #E5FFFFFF; border-radius: 3px;}\n"
    "QLabel#labelPushTips {font-size: 15px; color: rgba(255,255,255,0.48);}\n"
    "QLabel#labelRefreshTips {font-size: 14px; color: rgba(255,255,255,0.48); background-color: #01000000;}\n"
    "QLabel#labelRefreshIcon {font-family: \"kxiconfont\"; font-size: 40px; color: rgba(255,255,255,0.48);}\n"
    "QPushButton#volumeBtn {font-family: \"kxiconfont\"; background-color: rgba(255,255,255,0.01); color: #CCFFFFFF;}\n"
    "QPushButton#volumeBtn:hover {color: #4287CD;}\n"
    "QPushButton#volumeBtn:pressed {color: #2368AE;}\n"
    "QPushButton#volumeBtn:disabled {border: 1px solid rgba(25,31,37,12%); color: #333333;}\n";

// Both helpers only create and name a widget; the caller adds it to a layout or places it by hand.
QLabel* NewLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  return label;
}

QWidget* NewWidget(QWidget* parent, const char* name) {
  auto* widget = new QWidget(parent);
  widget->setObjectName(name);
  return widget;
}

}  // namespace

void Ui_LivePreviewControls::setupUi(QDialog* dialog) {
  dialog->setObjectName("LivePreviewControls");
  dialog->resize(821, 463);
  verticalLayout = new QVBoxLayout(dialog);
  verticalLayout->setObjectName("verticalLayout");
  verticalLayout->setSpacing(0);
  verticalLayout->setContentsMargins(0, 0, 0, 0);
  widgetContents = NewWidget(dialog, "widgetContents");
  verticalLayout->addWidget(widgetContents);
  verticalLayout_2 = new QVBoxLayout(widgetContents);
  verticalLayout_2->setObjectName("verticalLayout_2");
  verticalLayout_2->setSpacing(0);
  verticalLayout_2->setContentsMargins(0, 0, 0, 0);

  // Row 1: the on-air badge and the live duration.
  widget_status = NewWidget(widgetContents, "widget_status");
  widget_status->setFixedHeight(30);
  auto* horizontalLayout = new QHBoxLayout(widget_status);
  horizontalLayout->setObjectName("horizontalLayout");
  horizontalLayout->setSpacing(0);
  // 8 px from the left and top and none at right and bottom, so the badge sits in the overlay's
  // top-left corner.
  horizontalLayout->setContentsMargins(8, 8, 0, 0);
  widget_live_status = NewWidget(widget_status, "widget_live_status");
  widget_live_status->setFixedHeight(20);
  auto* horizontalLayout_2 = new QHBoxLayout(widget_live_status);
  horizontalLayout_2->setObjectName("horizontalLayout_2");
  horizontalLayout_2->setSpacing(2);
  horizontalLayout_2->setContentsMargins(2, 0, 2, 0);
  label_status_icon = NewLabel(widget_live_status, "label_status_icon");
  label_status_icon->setFixedSize(12, 12);
  label_status = NewLabel(widget_live_status, "label_status");
  label_status->setStyleSheet("font-size:12px");
  horizontalLayout_2->addWidget(label_status_icon);
  horizontalLayout_2->addWidget(label_status);
  // label_time is a sibling of the badge, not its child. The badge rounds its left corners and the
  // time rounds its right corners, so the two join into one shape.
  label_time = NewLabel(widget_status, "label_time");
  label_time->setFixedHeight(20);
  label_time->setMargin(3);
  label_time->setIndent(0);
  label_time->setText("00:00:00");
  label_time->setStyleSheet(
      "background-color: rgba(25,31,37,0.40); border-top-right-radius: 2px; border-bottom-right-radius: 2px; "
      "font-size: 12px;");
  horizontalLayout->addWidget(widget_live_status);
  horizontalLayout->addWidget(label_time);
  horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  verticalLayout_2->addWidget(widget_status);

  // Row 2: the tip line with its shadow, placed by the overlay's resize.
  widget_tips = NewWidget(widgetContents, "widget_tips");
  widget_tips->setFixedHeight(40);
  // The shadow is created first, so the text label, a later sibling, is drawn over it.
  label_tips_shadow = NewLabel(widget_tips, "label_tips_shadow");
  label_tips = NewLabel(widget_tips, "label_tips");
  // Neither label is in a layout; resizeEvent positions them, and the shadow sits 2 px right of
  // and below the text.
  for (QLabel* label : {label_tips_shadow, label_tips}) {
    label->resize(300, 27);
    label->setMinimumSize(300, 27);
    label->setMaximumHeight(28);
    label->setAlignment(Qt::AlignCenter);
  }
  verticalLayout_2->addWidget(widget_tips);

  // Row 3: the push prompts and the comment panel tab.
  widget_4 = NewWidget(widgetContents, "widget_4");
  auto* horizontalLayout_3 = new QHBoxLayout(widget_4);
  horizontalLayout_3->setObjectName("horizontalLayout_3");
  horizontalLayout_3->setSpacing(0);
  horizontalLayout_3->setContentsMargins(0, 0, 0, 0);
  // Two 12-px side columns frame the prompt area; the right one holds the 12x32 comment-panel tab.
  widget = NewWidget(widget_4, "widget");
  widget->setFixedWidth(12);
  widget_3 = NewWidget(widget_4, "widget_3");
  widget_2 = NewWidget(widget_4, "widget_2");
  widget_2->setFixedWidth(12);
  horizontalLayout_3->addWidget(widget);
  horizontalLayout_3->addWidget(widget_3);
  horizontalLayout_3->addWidget(widget_2);
  auto* verticalLayout_3 = new QVBoxLayout(widget_2);
  verticalLayout_3->setObjectName("verticalLayout_3");
  verticalLayout_3->setContentsMargins(0, 0, 0, 0);
  hide_msg_btn = new QPushButton(widget_2);
  hide_msg_btn->setObjectName("hide_msg_btn");
  hide_msg_btn->setFixedSize(12, 32);
  hide_msg_btn->setCursor(Qt::PointingHandCursor);
  verticalLayout_3->addWidget(hide_msg_btn);
  auto* verticalLayout_4 = new QVBoxLayout(widget_3);
  verticalLayout_4->setObjectName("verticalLayout_4");
  verticalLayout_4->setSpacing(20);
  verticalLayout_4->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  labelPushIcon = NewLabel(widget_3, "labelPushIcon");
  labelPushIcon->setFixedSize(180, 120);
  labelPushTips = NewLabel(widget_3, "labelPushTips");
  labelPushTips->setFixedHeight(20);
  labelRefreshIcon = NewLabel(widget_3, "labelRefreshIcon");
  labelRefreshIcon->setFixedSize(40, 40);
  labelRefreshTips = NewLabel(widget_3, "labelRefreshTips");
  labelRefreshTips->setMinimumHeight(20);
  // All four prompts are centred horizontally between two expanding spacers, 20 px apart.
  for (QLabel* label : {labelPushIcon, labelPushTips, labelRefreshIcon, labelRefreshTips})
    verticalLayout_4->addWidget(label, 0, Qt::AlignHCenter);
  verticalLayout_4->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  // Stretch 1: this row takes all the height left by the fixed rows of 30, 40 and 48 px.
  verticalLayout_2->addWidget(widget_4, 1);

  // Row 4: the beautify switch and the volume button.
  widget_beautify = NewWidget(widgetContents, "widget_beautify");
  widget_beautify->setFixedHeight(48);
  auto* horizontalLayout_4 = new QHBoxLayout(widget_beautify);
  horizontalLayout_4->setObjectName("horizontalLayout_4");
  horizontalLayout_4->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  beautify_container = NewWidget(widget_beautify, "beautify_container");
  // Without WA_StyledBackground, a plain QWidget does not paint the background and radius that the
  // style sheet gives #beautify_container.
  beautify_container->setAttribute(Qt::WA_StyledBackground, true);
  beautify_container->setMinimumWidth(105);
  beautify_container->setMaximumWidth(150);
  beautify_container->setFixedHeight(28);
  auto* horizontalLayout_6 = new QHBoxLayout(beautify_container);
  horizontalLayout_6->setObjectName("horizontalLayout_6");
  horizontalLayout_6->setContentsMargins(9, 6, 9, 5);
  label_beautify_icon = NewLabel(beautify_container, "label_beautify_icon");
  label_beautify_icon->setFixedSize(14, 14);
  label_beautify_text = NewLabel(beautify_container, "label_beautify_text");
  label_beautify_text->setFixedHeight(17);
  label_switch = NewLabel(beautify_container, "label_switch");
  label_switch->setFixedSize(26, 16);
  label_switch->setScaledContents(true);
  horizontalLayout_6->addWidget(label_beautify_icon);
  horizontalLayout_6->addWidget(label_beautify_text);
  horizontalLayout_6->addWidget(label_switch);
  volumeBtn = new QPushButton(widget_beautify);
  volumeBtn->setObjectName("volumeBtn");
  volumeBtn->setFixedSize(44, 32);
  horizontalLayout_4->addWidget(beautify_container);
  horizontalLayout_4->addWidget(volumeBtn);
  verticalLayout_2->addWidget(widget_beautify);

  // retranslateUi fills the texts. connectSlotsByName has to follow it and every setObjectName,
  // because it matches slot names against the children's object names.
  retranslateUi(dialog);
  QMetaObject::connectSlotsByName(dialog);
}

void Ui_LivePreviewControls::retranslateUi(QDialog* dialog) {
  dialog->setWindowTitle(PopupText("HoverTips"));
  label_status->setText(PopupText("Sorvi.InStreaming"));
  label_tips->setText(PopupText("Sorvi.PreviewTips"));
  // The shadow repeats the tip text, so the offset copy forms the drop shadow.
  label_tips_shadow->setText(PopupText("Sorvi.PreviewTips"));
  labelPushTips->setText(PopupText("Sorvi.PushTips"));
  labelRefreshTips->setText(PopupText("Sorvi.RefreshTips"));
  label_beautify_text->setText(PopupText("Sorvi.Beautify"));
}

CPreviewControlsWidget::CPreviewControlsWidget(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint), ui(new Ui_LivePreviewControls) {
  // Made before setupUi and hidden; it appears only through ShowVolumeAtCursor.
  volumeWidget = new HoverVolumeWidget(this);
  volumeWidget->hide();
  ui->setupUi(this);
  setStyleSheet(kOverlayStyle);
  // The overlay starts in its not-streaming state, with the tip line and the beautify row visible.
  ui->widget_status->hide();
  ui->widget_beautify->show();
  setAttribute(Qt::WA_TranslucentBackground, true);
  // It takes no clicks, so it takes no activation either: showing it never
  // moves the focus away from the window the user works in.
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);

  // Scaled to the 12x12 icon label; it runs only from OnStreamingStart until OnStreamingStop.
  liveMovie = new QMovie(":/res/images/new/living.gif", QByteArray(), this);
  liveMovie->setScaledSize(ui->label_status_icon->size());
  ui->label_status_icon->setMovie(liveMovie);

  ui->labelPushTips->hide();
  SetWindowAcceptMouseEvent(this, false);

  IconFontHelper& icons = IconFontHelper::instance();
  icons.SetIcon(ui->hide_msg_btn, QChar(0xE637), 12);
  icons.SetIcon(ui->label_beautify_icon, QChar(0xE635), 14);
  icons.SetIcon(ui->volumeBtn, QChar(0xE6D7), 28);
  icons.SetIcon(ui->labelRefreshIcon, QChar(0xEBD2), 0);

  // Mouse tracking lets the container get moves without a button held; the filter uses Enter and
  // Leave for the hover colours.
  ui->beautify_container->setMouseTracking(true);
  beautifyFilter = CreateBeautifyEventFilter();
  // Parented to the overlay so it is deleted with it; the destructor first takes it off the
  // container.
  beautifyFilter->setParent(this);
  ui->beautify_container->installEventFilter(beautifyFilter);
  // Starts in the on state, the same look UIOpenBeautify sets.
  ui->label_switch->setPixmap(QPixmap(":/res/images/new/switch_on.png"));

  ui->volumeBtn->hide();
  // The overlay shows itself as soon as it is built, with the volume button hidden.
  show();
}

CPreviewControlsWidget::~CPreviewControlsWidget() {
  // The form's pointers go with this object; the children go after it.
  if (ui && ui->beautify_container) ui->beautify_container->removeEventFilter(beautifyFilter);
}

// Reads the flag that every overlay's filter shares; nothing here sets it back, so once true it
// stays true.
bool CPreviewControlsWidget::BeautifyFilterRetired() { return g_beautifyRetired.load(); }

// Maps a PREVIEW_* number to its widget. Any other number gives null, which SetControlVisible
// turns into no change and ControlState into -1.
QWidget* CPreviewControlsWidget::ControlElement(int control) const {
  switch (control) {
    case PREVIEW_TIPS: return ui->widget_tips;
    case PREVIEW_BEAUTIFY: return ui->beautify_container;
    case PREVIEW_PUSH_ICON: return ui->labelPushIcon;
    case PREVIEW_PUSH_TIPS: return ui->labelPushTips;
    case PREVIEW_REFRESH_ICON: return ui->labelRefreshIcon;
    case PREVIEW_REFRESH_TIPS: return ui->labelRefreshTips;
    case PREVIEW_VOLUME: return ui->volumeBtn;
    default: return nullptr;
  }
}

void CPreviewControlsWidget::SetControlVisible(int control, bool visible) {
  if (QWidget* element = ControlElement(control)) element->setVisible(visible);
}

int CPreviewControlsWidget::ControlState(int control) const {
  QWidget* element = ControlElement(control);
  // isHidden reports only an explicit hide, so a control left shown inside a hidden overlay still
  // counts as 1.
  return element ? (element->isHidden() ? 0 : 1) : -1;
}

void CPreviewControlsWidget::SetTopWindow(bool top) {
  // Shown first because IsTopWindow also needs visibility; BecameTopWindow is emitted only when
  // top is true.
  if (isHidden()) show();
  SetAlwaysOnTop(this, top);
  if (top) emit BecameTopWindow();
}

// Needs both visibility and IsAlwaysOnTop, so a hidden overlay never counts as top.
bool CPreviewControlsWidget::IsTopWindow() { return isVisible() && IsAlwaysOnTop(this); }

void CPreviewControlsWidget::OnStreamingStart() {
  // These two calls never leave the status row and the tip line shown together.
  ui->widget_status->show();
  ui->widget_tips->hide();
  liveMovie->start();
}

void CPreviewControlsWidget::OnStreamingStop() {
  ui->widget_status->hide();
  ui->widget_tips->show();
  // After a stop, both tip labels show the pause text in place of the preview tip set by
  // retranslateUi.
  const QString text = PopupText("Sorvi.PauseTips");
  ui->label_tips->setText(text);
  ui->label_tips_shadow->setText(text);
  liveMovie->stop();
}

QLabel* CPreviewControlsWidget::GetLiveDurationLabel() const { return ui->label_time; }

void CPreviewControlsWidget::UpdateBeautifyStatus(bool on) {
  // Only the look changes; no signal is emitted.
  if (on)
    UIOpenBeautify();
  else
    UICloseBeautify();
}

void CPreviewControlsWidget::UIOpenBeautify() {
  IconFontHelper::instance().SetIcon(ui->label_beautify_icon, QChar(0xE635), 14);
  ui->label_switch->setPixmap(QPixmap(":/res/images/new/switch_on.png"));
}

void CPreviewControlsWidget::UICloseBeautify() {
  IconFontHelper::instance().SetIcon(ui->label_beautify_icon, QChar(0xE636), 14);
  ui->label_switch->setPixmap(QPixmap(":/res/images/new/switch_off.png"));
}

// A hidden container is also skipped by the hit test in OnPreviewCtrlMouseEvent, which checks
// isVisible.
void CPreviewControlsWidget::EnableBeautifyFeature(bool enable) { ui->beautify_container->setVisible(enable); }

void CPreviewControlsWidget::OnBeautifyButtonClicked() { emit BeautifyRequested(); }

void CPreviewControlsWidget::SetHidMsgPanelBtnStatus(bool hidden) {
  // hidden true picks the other glyph; false restores the one the constructor sets.
  ui->hide_msg_btn->setText(QString(QChar(hidden ? 0xE638 : 0xE637)));
}

QRect CPreviewControlsWidget::RectInOverlay(QWidget* element) const {
  QPoint at = element->pos();
  // Adds each ancestor's position up to the overlay. A label at (10,5) in widget_3 at (12,0), in
  // widget_4 at (0,70), in widgetContents at (0,0), maps to (22,75).
  for (QWidget* up = element->parentWidget(); up && up != this; up = up->parentWidget()) at += up->pos();
  return QRect(at, element->size());
}

void CPreviewControlsWidget::OnPreviewCtrlMouseEvent(QEvent* event) {
  // Only presses count, and the test uses the cursor's current position, mapped into the overlay,
  // and not the event's position.
  if (!event || event->type() != QEvent::MouseButtonPress) return;
  const QPoint at = mapFromGlobal(QCursor::pos());
  // The first visible control hit wins, in the order below; a press outside all four does nothing.
  auto hit = [&](QWidget* element) { return element->isVisible() && RectInOverlay(element).contains(at); };
  if (hit(ui->beautify_container)) {
    emit BeautifyRequested();
  } else if (hit(ui->hide_msg_btn)) {
    emit ToggleMsgPanelRequested();
  } else if (hit(ui->labelRefreshTips)) {
    emit RefreshRequested();
  } else if (hit(ui->volumeBtn)) {
    ShowVolumeAtCursor();
  }
}

// Uses isVisible, unlike ControlState, so it is false while the overlay itself is hidden.
bool CPreviewControlsWidget::IsPrepareTipsVisible() const { return ui->widget_tips->isVisible(); }

void CPreviewControlsWidget::SetPrepareTipsVisible(bool visible) { ui->widget_tips->setVisible(visible); }

void CPreviewControlsWidget::UpdateSource(OBSSource source) { volumeWidget->SetSource(source); }

OBSEventFilter* CPreviewControlsWidget::CreateBeautifyEventFilter() {
  return new OBSEventFilter([this](QObject*, QEvent* event) {
    if (g_beautifyRetired.load()) return false;
    const int type = int(event->type());
    // Qt numbers MouseButtonPress 2 and Destroy 16, so this drops every type outside 2..16 before
    // the switch; Enter (10) and Leave (11) pass.
    if (type < int(QEvent::MouseButtonPress) || type > int(QEvent::Destroy)) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        emit BeautifyRequested();
        break;
      case QEvent::Enter:
        // Entering turns the icon and text blue and shows a hand cursor; Leave restores the dimmer
        // colour and the arrow cursor.
        ui->label_beautify_icon->setStyleSheet(
            "QLabel#label_beautify_icon {font-family: \"kxiconfont\"; font-size: 14px; color: #2877C7;}");
        ui->label_beautify_text->setStyleSheet("QLabel#label_beautify_text {font-size: 12px;color: #2877C7;}");
        ui->beautify_container->setCursor(Qt::PointingHandCursor);
        break;
      case QEvent::Leave:
        ui->label_beautify_icon->setStyleSheet(
            "QLabel#label_beautify_icon {font-family: \"kxiconfont\"; font-size: 14px; color: rgba(25,31,37,0.72);}");
        ui->label_beautify_text->setStyleSheet(
            "QLabel#label_beautify_text {font-size: 12px;color: rgba(25,31,37,0.72);}");
        ui->beautify_container->setCursor(Qt::ArrowCursor);
        break;
      case QEvent::Destroy:
        g_beautifyRetired = true;
        break;
      default:
        break;
    }
    // Never consumes the event: the container still gets every event after the filter has seen it.
    return false;
  });
}

void CPreviewControlsWidget::on_hide_msg_btn_clicked() { emit ToggleMsgPanelRequested(); }

// QLabel emits this only for a link in its text; the press hit test in OnPreviewCtrlMouseEvent
// sends the same signal.
void CPreviewControlsWidget::on_labelRefreshTips_linkActivated(const QString&) { emit RefreshRequested(); }

void CPreviewControlsWidget::on_volumeBtn_clicked() { ShowVolumeAtCursor(); }

void CPreviewControlsWidget::ShowVolumeAtCursor() {
  const QPoint cursor = QCursor::pos();
  const int w = volumeWidget->width();
  const int h = volumeWidget->height();
  // Centres the popup 3 px left of the cursor and 20 px above it. A 40x120 widget with the cursor
  // at (500,400) is shown at (477,260).
  volumeWidget->ShowAt(cursor.x() - w / 2 - 3, cursor.y() - h - 20);
}

void CPreviewControlsWidget::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The tip labels are outside any layout, so they are recentred on every resize. At width 821 and
  // a 300-px label, x is 260, and the shadow goes 2 px right and 2 px down.
  const int x = (width() - ui->label_tips->width()) / 2;
  ui->label_tips->move(x, 12);
  ui->label_tips_shadow->move(x + 2, 14);
}
