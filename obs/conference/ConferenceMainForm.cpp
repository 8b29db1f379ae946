/*
 * Builds the conference main window's widget tree in code: a 24 px title bar, a view area taking
 * the remaining height, and a 52 px bottom bar with the page-dot row and the action toolbar. Three
 * raw style sheets colour it: one on the whole window, one scoped to the round action buttons and
 * one to the small title buttons. Their selectors match the object names setupUi assigns, so a
 * renamed object loses its look and its auto-connected slot. Qt parents and layouts own everything
 * created, so nothing here is freed by hand.
 */
#include "ConferenceMainForm.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

namespace {

// Set on the window, so it cascades to every child: the universal rule gives all widgets the dark
// background unless an object-name rule below overrides it. Eight-digit colours such as #CCFFFFFF
// are read by Qt as alpha first. The last eight rules give the four buttons in widget_2 their
// normal and hover pictures from resource paths.
const char kWindowStyle[] = R"(
* { font-family: "微软雅黑"; background-color: #1A1E24; }
QToolTip { color: #2C2D2F; background-color: #DADADA; border-radius: 2px; }
QMainWindow#ConferenceMain { border: 1px solid #000000; border-radius: 3px; background: transparent; }
QWidget#centralwidget { border: 1px solid rgba(255,255,255,0.08); border-radius: 3px; }
QWidget#widget_conf_view { background-color: #131415; }
QWidget#widget_titlebar, QWidget#widget_2, QWidget#widget_3, QWidget#confActionWidget, QWidget#widget_actions,
QWidget#widget_5, QWidget#widget_6 { background-color: #2C2D2F; }
QWidget#pageBtnContainer { background: transparent; }
QLabel#labelSafty { font-family: "kxiconfont"; font-size: 16px; color: #4CFFFFFF; }
QLabel#labelTitle { font-size: 14px; color: #CCFFFFFF; }
QPushButton#btnPin { font-family: "kxiconfont"; font-size: 16px; color: rgba(255,255,255,0.32); border: none; }
QPushButton#btnPin:hover { color: #4A90E2; }
QPushButton#btnGridMode, QPushButton#btnInvite, QPushButton#btnMembers {
  font-family: "kxiconfont"; font-size: 18px; color: #FFFFFF; background-color: rgba(255,255,255,0.12);
  border: 1px solid rgba(255,255,255,0.10); }
QPushButton#btnGridMode { border-radius: 3px; }
QPushButton#btnInvite { border-top-left-radius: 3px; border-bottom-left-radius: 3px; border-right: 1px solid #282A2D; }
QPushButton#btnMembers { border-top-right-radius: 3px; border-bottom-right-radius: 3px; border-left: none; }
QPushButton#btnGridMode:hover:!checked, QPushButton#btnInvite:hover:!checked, QPushButton#btnMembers:hover:!checked {
  background-color: rgba(255,255,255,0.28); }
QPushButton#btnGridMode:checked, QPushButton#btnInvite:checked, QPushButton#btnMembers:checked {
  color: rgba(40,42,45,1); background-color: rgba(255,255,255,0.8); }
QPushButton#btnGridMode:checked:hover, QPushButton#btnInvite:checked:hover, QPushButton#btnMembers:checked:hover {
  color: rgba(40,42,45,0.8); background-color: rgba(255,255,255,0.56); }
QScrollBar:vertical { width: 6px; border-radius: 3px; background: #1F1F1F; }
QScrollBar::handle:vertical { background: #333333; border-radius: 3px; min-height: 16px; }
QPushButton#pushbt_main_mini { border-image: url(:/res/images/mini_normal.png); }
QPushButton#pushbt_main_mini:hover { border-image: url(:/res/images/mini_hover.png); }
QPushButton#pushbt_main_max { border-image: url(:/res/images/maxi_normal.png); }
QPushButton#pushbt_main_max:hover { border-image: url(:/res/images/maxi_hover.png); }
QPushButton#pushbt_main_restore { border-image: url(:/res/images/restore_normal.png); }
QPushButton#pushbt_main_restore:hover { border-image: url(:/res/images/restore_hover.png); }
QPushButton#pushbt_main_close { border-image: url(:/res/images/close_normal.png); }
QPushButton#pushbt_main_close:hover { border-image: url(:/res/images/close_hover.png); }
)";

// Set only on confActionWidget, so its bare QPushButton rule reaches just the five toolbar
// buttons. An 18 px radius on a 36 x 36 button makes each one a circle. btnEndConf takes its fixed
// red colours from its object-name rules.
const char kActionStyle[] = R"(
QPushButton { border-radius: 18px; font-family: "kxiconfont"; font-size: 18px; color: #FFFFFF;
  background-color: rgba(0,0,0,0.20); }
QPushButton:hover:!checked { color: rgba(255,255,255,0.40); background-color: rgba(0,0,0,0.32); }
QPushButton:checked { color: #191F25; background-color: rgba(255,255,255,0.80); }
QPushButton:checked:hover { color: #CC191F25; background-color: rgba(255,255,255,0.40); }
QPushButton#btnEndConf { color: #FFFFFF; background-color: #F25643; }
QPushButton#btnEndConf:hover { background-color: #954137; }
QPushButton#btnEndConf:pressed { background-color: #C25F53; }
QLabel { font-size: 12px; color: #8EFFFFFF; background-color: #2C2D2F; }
)";

// Set only on widget_3. Each button swaps among pictures under conf/titlebuttons, and max and
// restore share one normal picture.
const char kTitleButtonsStyle[] = R"(
QPushButton { border: none; }
QPushButton#pushbt_main_mini_mac { border-image: url(:/res/images/conf/titlebuttons/icon_normal_small.png); }
QPushButton#pushbt_main_mini_mac:hover { border-image: url(:/res/images/conf/titlebuttons/icon_hover_small.png); }
QPushButton#pushbt_main_mini_mac:pressed { border-image: url(:/res/images/conf/titlebuttons/icon_click_small.png); }
QPushButton#pushbt_main_max_mac { border-image: url(:/res/images/conf/titlebuttons/icon_normal_big.png); }
QPushButton#pushbt_main_max_mac:hover { border-image: url(:/res/images/conf/titlebuttons/icon_hover_big.png); }
QPushButton#pushbt_main_max_mac:pressed { border-image: url(:/res/images/conf/titlebuttons/icon_click_big.png); }
QPushButton#pushbt_main_restore_mac { border-image: url(:/res/images/conf/titlebuttons/icon_normal_big.png); }
QPushButton#pushbt_main_restore_mac:hover { border-image: url(:/res/images/conf/titlebuttons/icon_hover_narrow.png); }
QPushButton#pushbt_main_restore_mac:pressed { border-image: url(:/res/images/conf/titlebuttons/icon_hover_narrow.png); }
QPushButton#pushbt_main_close_mac { border-image: url(:/res/images/conf/titlebuttons/icon_normal_shut.png); }
QPushButton#pushbt_main_close_mac:hover { border-image: url(:/res/images/conf/titlebuttons/icon_hover_shut.png); }
QPushButton#pushbt_main_close_mac:pressed { border-image: url(:/res/images/conf/titlebuttons/icon_click_shut.png); }
)";

// The object name is what the style sheets and connectSlotsByName match. The fixed size keeps
// layouts from stretching the button, checkable buttons get the :checked look while toggled, and
// hand selects the pointing cursor.
QPushButton* FixedButton(QWidget* parent, const char* name, int w, int h, bool checkable, bool hand) {
  auto* b = new QPushButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setFixedSize(w, h);
  b->setCheckable(checkable);
  if (hand) b->setCursor(QCursor(Qt::PointingHandCursor));
  return b;
}

// Each call allocates a new horizontally expanding spacer, and the layout it is added to takes
// ownership of it.
QSpacerItem* Expanding() { return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum); }

}  // namespace

void Ui_ConferenceMain::setupUi(QMainWindow* ConferenceMain) {
  // Keeps a name the caller already gave. An unnamed window gets the name that the
  // QMainWindow#ConferenceMain rule selects.
  if (ConferenceMain->objectName().isEmpty()) ConferenceMain->setObjectName(QString::fromUtf8("ConferenceMain"));
  ConferenceMain->resize(900, 583);
  // Starts at 900 x 583 and cannot shrink below 542 x 383.
  ConferenceMain->setMinimumSize(QSize(542, 383));
  ConferenceMain->setStyleSheet(QString::fromUtf8(kWindowStyle));

  centralwidget = new QWidget(ConferenceMain);
  centralwidget->setObjectName(QString::fromUtf8("centralwidget"));
  verticalLayout_6 = new QVBoxLayout(centralwidget);
  verticalLayout_6->setObjectName(QString::fromUtf8("verticalLayout_6"));
  verticalLayout_6->setSpacing(2);
  // Left, top, right, bottom are 2, 0, 2, 2, so the title bar touches the top edge while the other
  // sides keep a 2 px border.
  verticalLayout_6->setContentsMargins(2, 0, 2, 2);

  // The Qt title bar (hidden by the window).
  widget_titlebar = new QWidget(centralwidget);
  widget_titlebar->setObjectName(QString::fromUtf8("widget_titlebar"));
  widget_titlebar->setMinimumHeight(24);
  // Equal minimum and maximum fix the height at 24 px, while the width follows the window.
  widget_titlebar->setMaximumHeight(24);
  horizontalLayout_2 = new QHBoxLayout(widget_titlebar);
  horizontalLayout_2->setObjectName(QString::fromUtf8("horizontalLayout_2"));
  horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
  widget_3 = new QWidget(widget_titlebar);
  widget_3->setObjectName(QString::fromUtf8("widget_3"));
  // widget_3 has no layout, so the four buttons inside it are placed by hand within its 60 x 24
  // box.
  widget_3->setFixedSize(60, 24);
  widget_3->setStyleSheet(QString::fromUtf8(kTitleButtonsStyle));
  pushbt_main_close_mac = FixedButton(widget_3, "pushbt_main_close_mac", 12, 12, false, false);
  // y = 6 centres a 12 px button in the 24 px bar, since (24 - 12) / 2 = 6. x steps by 20, giving
  // 5, 25 and 45, and the last button ends at 57, inside the 60 px width.
  pushbt_main_close_mac->move(5, 6);
  pushbt_main_mini_mac = FixedButton(widget_3, "pushbt_main_mini_mac", 12, 12, false, false);
  pushbt_main_mini_mac->move(25, 6);
  pushbt_main_max_mac = FixedButton(widget_3, "pushbt_main_max_mac", 12, 12, false, false);
  pushbt_main_max_mac->move(45, 6);
  pushbt_main_restore_mac = FixedButton(widget_3, "pushbt_main_restore_mac", 12, 12, false, false);
  // Same spot as max, so the two overlap; setupUi hides neither.
  pushbt_main_restore_mac->move(45, 6);
  horizontalLayout_2->addWidget(widget_3);
  // With one expanding spacer on each side, the icon and title sit centred between widget_3 (60
  // px) and widget_2 (100 px). That centre is (60 + W - 100) / 2 = W / 2 - 20, about 20 px left of
  // the window's centre.
  horizontalSpacer = Expanding();
  horizontalLayout_2->addItem(horizontalSpacer);
  labelSafty = new QLabel(widget_titlebar);
  labelSafty->setObjectName(QString::fromUtf8("labelSafty"));
  labelSafty->setFixedSize(16, 16);
  // Any picture set on the label is stretched to the 16 x 16 box.
  labelSafty->setScaledContents(true);
  horizontalLayout_2->addWidget(labelSafty);
  labelTitle = new QLabel(widget_titlebar);
  labelTitle->setObjectName(QString::fromUtf8("labelTitle"));
  labelTitle->setMaximumHeight(16);
  labelTitle->setAlignment(Qt::AlignCenter);
  horizontalLayout_2->addWidget(labelTitle);
  horizontalSpacer_2 = Expanding();
  horizontalLayout_2->addItem(horizontalSpacer_2);
  widget_2 = new QWidget(widget_titlebar);
  widget_2->setObjectName(QString::fromUtf8("widget_2"));
  // Fixed at 100 x 24. The leading spacer pushes the pin and window buttons toward its right edge.
  widget_2->setFixedSize(100, 24);
  horizontalLayout_4 = new QHBoxLayout(widget_2);
  horizontalLayout_4->setObjectName(QString::fromUtf8("horizontalLayout_4"));
  horizontalLayout_4->setSpacing(8);
  // -1 keeps the style's default left and right margins; top and bottom are 0.
  horizontalLayout_4->setContentsMargins(-1, 0, -1, 0);
  horizontalSpacer_3 = Expanding();
  horizontalLayout_4->addItem(horizontalSpacer_3);
  // Checkable and with a hand cursor, unlike the four window buttons after it.
  btnPin = FixedButton(widget_2, "btnPin", 16, 16, true, true);
  horizontalLayout_4->addWidget(btnPin);
  pushbt_main_mini = FixedButton(widget_2, "pushbt_main_mini", 16, 16, false, false);
  horizontalLayout_4->addWidget(pushbt_main_mini);
  // Restore and max are both added to the layout, and setupUi leaves both shown.
  pushbt_main_restore = FixedButton(widget_2, "pushbt_main_restore", 16, 16, false, false);
  horizontalLayout_4->addWidget(pushbt_main_restore);
  pushbt_main_max = FixedButton(widget_2, "pushbt_main_max", 16, 16, false, false);
  horizontalLayout_4->addWidget(pushbt_main_max);
  pushbt_main_close = FixedButton(widget_2, "pushbt_main_close", 16, 16, false, false);
  horizontalLayout_4->addWidget(pushbt_main_close);
  horizontalLayout_2->addWidget(widget_2);
  verticalLayout_6->addWidget(widget_titlebar);

  // The view area.
  widget_view = new QWidget(centralwidget);
  // widget_view has no fixed height, so it takes what the bars leave. At the 583 px start height,
  // that is 583 - 2 (bottom margin) - 24 - 52 - 2 x 2 (spacing) = 501 px.
  widget_view->setObjectName(QString::fromUtf8("widget_view"));
  horizontalLayout = new QHBoxLayout(widget_view);
  horizontalLayout->setObjectName(QString::fromUtf8("horizontalLayout"));
  horizontalLayout->setSpacing(0);
  horizontalLayout->setContentsMargins(0, 0, 0, 0);
  // Gets the darker #131415 background; its verticalLayout_3 receives no items here.
  widget_conf_view = new QWidget(widget_view);
  widget_conf_view->setObjectName(QString::fromUtf8("widget_conf_view"));
  verticalLayout_3 = new QVBoxLayout(widget_conf_view);
  verticalLayout_3->setObjectName(QString::fromUtf8("verticalLayout_3"));
  verticalLayout_3->setSpacing(0);
  verticalLayout_3->setContentsMargins(0, 0, 0, 0);
  horizontalLayout->addWidget(widget_conf_view);
  verticalLayout_6->addWidget(widget_view);

  // The bottom: page dots and the toolbar.
  widget_bottom = new QWidget(centralwidget);
  widget_bottom->setObjectName(QString::fromUtf8("widget_bottom"));
  widget_bottom->setMinimumHeight(52);
  widget_bottom->setMaximumHeight(52);
  verticalLayout = new QVBoxLayout(widget_bottom);
  verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));
  verticalLayout->setSpacing(0);
  verticalLayout->setContentsMargins(0, 0, 0, 0);
  // A 16 px row for the page dots, where pageBtnContainer sits centred between two expanding
  // spacers.
  widgetPageButton = new QWidget(widget_bottom);
  widgetPageButton->setObjectName(QString::fromUtf8("widgetPageButton"));
  widgetPageButton->setMinimumHeight(16);
  widgetPageButton->setMaximumHeight(16);
  horizontalLayout_7 = new QHBoxLayout(widgetPageButton);
  horizontalLayout_7->setObjectName(QString::fromUtf8("horizontalLayout_7"));
  horizontalLayout_7->setSpacing(0);
  horizontalLayout_7->setContentsMargins(0, 0, 0, 0);
  horizontalSpacer_4 = Expanding();
  horizontalLayout_7->addItem(horizontalSpacer_4);
  pageBtnContainer = new QWidget(widgetPageButton);
  pageBtnContainer->setObjectName(QString::fromUtf8("pageBtnContainer"));
  pageBtnContainer->setMinimumWidth(40);
  // Between 40 and 200 px wide. horizontalLayout_12 sets 5 px spacing but gets no items here.
  pageBtnContainer->setMaximumWidth(200);
  horizontalLayout_12 = new QHBoxLayout(pageBtnContainer);
  horizontalLayout_12->setObjectName(QString::fromUtf8("horizontalLayout_12"));
  horizontalLayout_12->setSpacing(5);
  horizontalLayout_12->setContentsMargins(0, 0, 0, 0);
  horizontalLayout_7->addWidget(pageBtnContainer);
  horizontalSpacer_5 = Expanding();
  horizontalLayout_7->addItem(horizontalSpacer_5);
  verticalLayout->addWidget(widgetPageButton);

  widget_actions = new QWidget(widget_bottom);
  widget_actions->setObjectName(QString::fromUtf8("widget_actions"));
  widget_actions->setMinimumHeight(52);
  widget_actions->setMaximumHeight(52);
  horizontalLayout_3 = new QHBoxLayout(widget_actions);
  horizontalLayout_3->setObjectName(QString::fromUtf8("horizontalLayout_3"));
  horizontalLayout_3->setSpacing(0);
  horizontalLayout_3->setContentsMargins(0, 0, 0, 0);
  // widget_5 and widget_6 are both 120 x 36, so equal blocks at each end keep confActionWidget
  // centred between spacers 7 and 8.
  widget_5 = new QWidget(widget_actions);
  widget_5->setObjectName(QString::fromUtf8("widget_5"));
  widget_5->setFixedSize(120, 36);
  horizontalLayout_8 = new QHBoxLayout(widget_5);
  horizontalLayout_8->setObjectName(QString::fromUtf8("horizontalLayout_8"));
  horizontalLayout_8->setSpacing(0);
  // An 18 px left margin, with the style's default on the right.
  horizontalLayout_8->setContentsMargins(18, 0, -1, 0);
  // 44 x 26 and checkable; spacer 6 after it holds the button at the left.
  btnGridMode = FixedButton(widget_5, "btnGridMode", 44, 26, true, true);
  horizontalLayout_8->addWidget(btnGridMode);
  horizontalSpacer_6 = Expanding();
  horizontalLayout_8->addItem(horizontalSpacer_6);
  horizontalLayout_3->addWidget(widget_5);
  horizontalSpacer_7 = Expanding();
  horizontalLayout_3->addItem(horizontalSpacer_7);
  confActionWidget = new QWidget(widget_actions);
  confActionWidget->setObjectName(QString::fromUtf8("confActionWidget"));
  confActionWidget->setMinimumHeight(36);
  confActionWidget->setMaximumHeight(36);
  // The round-button sheet goes here, so it cascades only to this widget's children.
  confActionWidget->setStyleSheet(QString::fromUtf8(kActionStyle));
  horizontalLayout_5 = new QHBoxLayout(confActionWidget);
  horizontalLayout_5->setObjectName(QString::fromUtf8("horizontalLayout_5"));
  // Width check: five 36 px buttons, four 24 px gaps and two 12 px margins make 180 + 96 + 24 =
  // 300 px.
  horizontalLayout_5->setSpacing(24);
  horizontalLayout_5->setContentsMargins(12, 0, 12, 0);
  btnMute = FixedButton(confActionWidget, "btnMute", 36, 36, true, true);
  horizontalLayout_5->addWidget(btnMute);
  btnSpeaker = FixedButton(confActionWidget, "btnSpeaker", 36, 36, true, true);
  horizontalLayout_5->addWidget(btnSpeaker);
  // The only toolbar button that is not checkable; the other four keep an on/off state.
  btnEndConf = FixedButton(confActionWidget, "btnEndConf", 36, 36, false, true);
  horizontalLayout_5->addWidget(btnEndConf);
  btnCamera = FixedButton(confActionWidget, "btnCamera", 36, 36, true, true);
  horizontalLayout_5->addWidget(btnCamera);
  btnScreenShare = FixedButton(confActionWidget, "btnScreenShare", 36, 36, true, true);
  horizontalLayout_5->addWidget(btnScreenShare);
  horizontalLayout_3->addWidget(confActionWidget);
  horizontalSpacer_8 = Expanding();
  horizontalLayout_3->addItem(horizontalSpacer_8);
  widget_6 = new QWidget(widget_actions);
  widget_6->setObjectName(QString::fromUtf8("widget_6"));
  widget_6->setFixedSize(120, 36);
  horizontalLayout_6 = new QHBoxLayout(widget_6);
  horizontalLayout_6->setObjectName(QString::fromUtf8("horizontalLayout_6"));
  horizontalLayout_6->setSpacing(0);
  // 16 + 44 + 44 + 16 = 120 px, exactly widget_6's fixed width with spacing 0.
  horizontalLayout_6->setContentsMargins(16, 0, 16, 0);
  btnInvite = FixedButton(widget_6, "btnInvite", 44, 26, false, true);
  horizontalLayout_6->addWidget(btnInvite);
  // btnMembers is checkable and btnInvite is not. The style's one-sided radii join the two into a
  // single rounded pair.
  btnMembers = FixedButton(widget_6, "btnMembers", 44, 26, true, true);
  horizontalLayout_6->addWidget(btnMembers);
  horizontalLayout_3->addWidget(widget_6);
  verticalLayout->addWidget(widget_actions);
  verticalLayout_6->addWidget(widget_bottom);

  // The window takes ownership of centralwidget and, with it, the whole tree.
  ConferenceMain->setCentralWidget(centralwidget);
  // Texts are written only after all the widgets they target exist.
  retranslateUi(ConferenceMain);
  // Runs last, when every named child already exists.
  QMetaObject::connectSlotsByName(ConferenceMain);
}

void Ui_ConferenceMain::retranslateUi(QMainWindow* ConferenceMain) {
  // Keys are identifiers rather than display text. With no translation loaded, translate returns
  // the key itself, so the window would show strings such as Conf.Title.
  const auto tr = [](const char* key) { return QCoreApplication::translate("ConferenceMain", key, nullptr); };
  // The window title and the title label share one key.
  ConferenceMain->setWindowTitle(tr("Conf.Title"));
  labelTitle->setText(tr("Conf.Title"));
  btnMute->setToolTip(tr("Conf.Members.Mute"));
  btnSpeaker->setToolTip(tr("Conf.Action.Speaker.Close"));
  btnEndConf->setToolTip(tr("Conf.Action.Hangup"));
  btnCamera->setToolTip(tr("Conf.Action.Camera.Close"));
  btnScreenShare->setToolTip(tr("Conf.Action.Share.Open"));
  btnInvite->setToolTip(tr("Conf.Action.Invite"));
  btnMembers->setToolTip(tr("Conf.Action.Members"));
}
