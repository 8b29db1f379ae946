/*
 * Runs the conference's main window. It sets up the form, hands the view area and members window
 * to the conference manager, and then forwards toolbar clicks, state changes, moves and resizes to
 * that manager. A one-second timer rebuilds the native title from the member counts and the time
 * since creation. Hovering a media button fills and shows that kind's device pop-up, which a
 * delayed check hides again. Closing goes through a question whose answer picks the IPC command
 * sent before the manager leaves, and the mouse handlers resize the window by its edges.
 */
#include "CConfMainWindow.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <obs/util/base.h>

#include <cmath>
#include <cstdlib>

#include "CConfDeviceDetectWindow.h"
#include "CConfMembersWindow.h"
#include "CConfShareScreenBar.h"
#include "CConferenceManager.h"
#include "ConfIpcRecords.h"
#include "ConfMembersResources.h"
#include "ConferenceMainForm.h"
#include "HoverToastWidget.h"
#include "IPCClientManager.h"
#include "IconFontHelper.h"
#include "IpcNotifyMgr.h"
#include "IpcRecords.h"
#include "MsgBoxDialog.h"
#include "PLImageStatusButton.h"
#include "base/switches.h"
#include "obs/base/task_pool.h"
#include "platform.h"

namespace {

// A pointer within 3 px of a side, in window coordinates, counts as on that side; two flags
// together mean a corner.
constexpr int kEdgeBand = 3;
constexpr int kTitleStripTop = 3;
// Rows 3 to 35 inclusive form the title strip: a double click there maximises or restores, and a
// press there starts no edge resize.
constexpr int kTitleStripBottom = 35;
constexpr int kToastTop = 25;
// Time the pointer has to move from a toolbar button onto its device pop-up before the pop-up is
// hidden.
constexpr int kDeviceListCheckMs = 300;

// The media buttons' glyphs: camera, microphone, speaker on, then off.
constexpr ushort kMediaGlyphs[] = {0xE6D8, 0xE6D6, 0xE6D7, 0xE6D4, 0xE6D3, 0xE6D5};
// The pin glyph marks the on-top state and the unpin glyph the normal state; on_btnPin_clicked
// swaps them.
constexpr ushort kPinGlyph = 0xE6DA;
constexpr ushort kUnpinGlyph = 0xE6D9;
constexpr ushort kPageDotGlyph = 0xE683;

// The two dot styles differ only in resting colour; both grow the dot from 6 to 10 px on hover.
const char kDotInactiveStyle[] =
    "QPushButton { font-family: \"kxiconfont\"; background: transparent; border: none; font-size: 6px;"
    " color: rgba(255,255,255,0.4); }"
    "QPushButton:hover { font-size: 10px; color: #FFFFFF; }";
const char kDotActiveStyle[] =
    "QPushButton { font-family: \"kxiconfont\"; background: transparent; border: none; font-size: 6px;"
    " color: #FFFFFF; }"
    "QPushButton:hover { font-size: 10px; color: #FFFFFF; }";

// Looks up a localised string by key through ConfText.
QString Text(const char* key) { return QString::fromStdString(ConfText(key)); }

// Sends one click record, keyed by gm_key, through the IPC notify manager.
void ReportClick(const char* gm_key) {
  NtfBILogReq req;
  req.gm_key = gm_key;
  IPCClientManager::instance()->GetNotifyMgr()->ReqBILog(req);
}

CConferenceManager* Manager() { return CConferenceManager::instance(); }

QPixmap Picture(const char* path) { return QPixmap::fromImage(QImage(QString::fromLatin1(path))); }

}  // namespace

// Each dot keeps the page index it was created with, which is also its position in the row.
void PageButtom::OnClick() { CConferenceManager::instance()->SwitchToPage(index_, false); }

// ---------------------------------------------------------------------------
// The pin toggle.

TitleBarLayoutView::TitleBarLayoutView(CConfMainWindow* window, QWidget* parent)
    : QWidget(parent), window_(window) {
  setObjectName("TitleBarLayoutView");
}

// Both toggles share the same 20×20 spot. The pin starts hidden, so the unpin toggle shows first.
void TitleBarLayoutView::setupItem() {
  setAttribute(Qt::WA_TranslucentBackground, true);
  setStyleSheet("background: transparent;");
  pin_btn_ = new PLImageStatusButton(this);
  pin_btn_->setObjectName("pinBtn");
  pin_btn_->setGeometry(0, 0, 20, 20);
  pin_btn_->setImage(Picture(":/res/images/conf/pin_normal.png"), Picture(":/res/images/conf/pin_hover.png"),
                     Picture(":/res/images/conf/pin_hover.png"), QPixmap());
  connect(pin_btn_, &QAbstractButton::clicked, this, &TitleBarLayoutView::controlAction);
  pin_btn_->hide();
  unpin_btn_ = new PLImageStatusButton(this);
  unpin_btn_->setObjectName("unpinBtn");
  unpin_btn_->setGeometry(0, 0, 20, 20);
  unpin_btn_->setImage(Picture(":/res/images/conf/unpin_normal.png"), Picture(":/res/images/conf/unpin_hover.png"),
                       Picture(":/res/images/conf/unpin_hover.png"), QPixmap());
  connect(unpin_btn_, &QAbstractButton::clicked, this, &TitleBarLayoutView::controlAction);
}

// The visible toggle mirrors the state: pin visible means on top. Clicking switches the state and
// swaps which toggle shows.
void TitleBarLayoutView::controlAction() {
  QObject* s = sender();
  if (s == pin_btn_) {
    window_->SetAlwayOnTopEnable(window_, false);
    pin_btn_->hide();
    unpin_btn_->show();
  } else if (s == unpin_btn_) {
    window_->SetAlwayOnTopEnable(window_, true);
    pin_btn_->show();
    unpin_btn_->hide();
  }
}

// ---------------------------------------------------------------------------
// Construction.

CConfMainWindow::CConfMainWindow(QWidget* parent)
    : QMainWindow(parent), ui_(new Ui::ConferenceMain), mic_list_(this), speaker_list_(this), camera_list_(this) {
  // SetupUI shows the window and initialises the manager before the IPC channel is connected
  // below. start_time_ becomes 0 when the switch is missing or not a number.
  SetupUI();
  setWindowTitle(Text("Conf.Title"));
  setWindowIcon(QIcon(":/res/images/conf/video_conf.png"));
  start_time_ = std::strtoll(switches::GetSwitchValue("start-time").c_str(), nullptr, 10);
  const std::string channel = switches::GetSwitchValue(switches::kIPCChannel);
  if (!channel.empty()) {
    if (!IPCClientManager::instance()->ConnectPellum(channel)) blog(LOG_WARNING, "init ipc channel failed");
  }
  // The clock counts from this moment, not from start_time_; the timer then redraws the title once
  // a second.
  create_time_ms_ = QDateTime::currentMSecsSinceEpoch();
  update_timer_ = new QTimer(this);
  connect(update_timer_.data(), &QTimer::timeout, this, &CConfMainWindow::UpdateConfTime);
  update_timer_->start(1000);
}

CConfMainWindow::~CConfMainWindow() {
  // The form is held by raw pointer and deleted here. ui_ is reset so that eventFilter's ui_ check
  // skips the button lookup afterwards.
  if (update_timer_) update_timer_->stop();
  delete ui_;
  ui_ = nullptr;
}

// Creates the icon font singleton first so that setupUi and the icon calls find it.
void CConfMainWindow::SetupUI() {
  (void)IconFontHelper::instance();
  EnsureConfMembersResources();
  ui_->setupUi(this);
  InitControlsIconFont();
  // Mouse tracking makes mouseMoveEvent arrive without a pressed button, which the edge cursor
  // needs.
  for (QWidget* w : {static_cast<QWidget*>(this), ui_->centralwidget, ui_->widget_titlebar, ui_->widget_actions,
                     ui_->widget_view, ui_->widget_conf_view})
    w->setMouseTracking(true);
  // The three media buttons are filtered for the hover device pop-ups; the rest for the Enter
  // cursor reset and press handling in eventFilter.
  for (QObject* o : {static_cast<QObject*>(ui_->widget_bottom), static_cast<QObject*>(ui_->widget_view),
                     static_cast<QObject*>(ui_->widget_titlebar), static_cast<QObject*>(this),
                     static_cast<QObject*>(ui_->btnMute), static_cast<QObject*>(ui_->btnSpeaker),
                     static_cast<QObject*>(ui_->btnCamera)})
    o->installEventFilter(this);
  // Zero size keeps the form's own title bar from taking layout space; the native frame and the
  // pin toggle take its place.
  ui_->widget_titlebar->hide();
  ui_->widget_titlebar->setMinimumSize(0, 0);
  ui_->widget_titlebar->setMaximumSize(0, 0);
  ui_->widgetPageButton->hide();
  SetTitleBarTrasparentStyle(this);
  // The members window is top-level, with no parent.
  conf_members_window_ = new CConfMembersWindow(nullptr);

  // Fit to the primary screen's available area; its origin is not added.
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  int w = width();
  int h = height();
  // Example: an available area of 1920×1040 turns a 2000×900 window into 1912×900, moved to (4,
  // 70).
  if (w > available.width()) w = available.width() - 8;
  if (h > available.height()) h = available.height() - 8;
  resize(w, h);
  move((available.width() - w) / 2, (available.height() - h) / 2);
  show();

  Manager()->Init(this, ui_->widget_conf_view, conf_members_window_);
  // The end button's tooltip depends on whether this user called the conference.
  ui_->btnEndConf->setToolTip(Text(Manager()->GetIsCaller() ? "Conf.Action.EndConf" : "Conf.Action.Hangup"));
}

void CConfMainWindow::InitControlsIconFont() {
  IconFontHelper& font = IconFontHelper::instance();
  font.SetIcon(ui_->labelSafty, QChar(0xEBE3), 16);
  font.SetIcon(ui_->btnCamera, QChar(kMediaGlyphs[0]), 18);
  font.SetIcon(ui_->btnMute, QChar(kMediaGlyphs[1]), 18);
  font.SetIcon(ui_->btnSpeaker, QChar(kMediaGlyphs[2]), 18);
  font.SetIcon(ui_->btnScreenShare, QChar(0xE60D), 18);
  font.SetIcon(ui_->btnMembers, QChar(0xEB95), 18);
  font.SetIcon(ui_->btnInvite, QChar(0xEB8F), 18);
  font.SetIcon(ui_->btnEndConf, QChar(0xE6D1), 18);
  font.SetIcon(ui_->btnGridMode, QChar(0xE9CF), 0);
  font.SetIcon(ui_->btnPin, QChar(kUnpinGlyph), 0);
}

// ---------------------------------------------------------------------------
// The window chrome: the window manager's frame and title, the pin toggle in
// the content's top-right corner, the stay-on-top state.

void CConfMainWindow::SetTitleBarTrasparentStyle(QWidget* widget) {
  // Runs once: a second call finds title_bar_view_ set and returns.
  if (!widget || title_bar_view_) return;
  QWidget* window = widget->window();
  (void)window->winId();  // the native window exists from here on
  if (window->windowHandle()) window->windowHandle()->setTitle(QString());
  SetDarkWindowFrame(window);
  // The pin toggle is a child of the top-level window, placed in its top-right 25×20 corner;
  // resizeEvent keeps it there.
  title_bar_view_ = new TitleBarLayoutView(this, window);
  title_bar_view_->setFixedSize(25, 20);
  title_bar_view_->setupItem();
  title_bar_view_->move(window->width() - title_bar_view_->width(), 0);
  title_bar_view_->raise();
  title_bar_view_->show();
}

void CConfMainWindow::SetWindowTitle(QWidget* widget, const std::string& title) {
  if (!widget) return;
  QWidget* window = widget->window();
  (void)window->winId();
  // The text is kept so that SetAlwayOnTopEnable can apply it again to a new native window.
  native_title_ = QString::fromStdString(title);
  if (QWindow* handle = window->windowHandle()) handle->setTitle(native_title_);
}

void CConfMainWindow::SetAlwayOnTopEnable(QWidget* widget, bool enable) {
  if (!widget) return;
  QWidget* window = widget->window();
  // Geometry is saved first because changing the on-top state may move the window; it is restored
  // only for a visible window that moved.
  const QRect geometry = window->geometry();
  const bool visible = window->isVisible();
  SetAlwaysOnTop(window, enable);
  if (visible && window->geometry() != geometry) window->setGeometry(geometry);
  // A new native window starts with the Qt title; give it the clock's again.
  if (!native_title_.isEmpty() && window->windowHandle()) window->windowHandle()->setTitle(native_title_);
}

// ---------------------------------------------------------------------------
// Title and clock, page dots, toasts.

void CConfMainWindow::UpdateConfTime() { UpdateConfTitle(joined_count_, unjoined_count_); }

void CConfMainWindow::UpdateConfTitle(int joined, int unjoined) {
  joined_count_ = joined;
  unjoined_count_ = unjoined;
  // Example: 3725 s since creation give 01:02:05, and with 3 joined and 2 not, the title reads
  // "(3/5) | 01:02:05" after the localised name.
  const int64_t s = (QDateTime::currentMSecsSinceEpoch() - create_time_ms_) / 1000;
  const QString elapsed = QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                                            static_cast<long long>((s / 60) % 60), static_cast<long long>(s % 60));
  // The share bar shows the same elapsed time.
  if (share_screen_bar_) share_screen_bar_->UpdateSessionTime(elapsed);
  const QString title = QString("%1(%2/%3) | %4").arg(Text("Conf.Title")).arg(joined).arg(joined + unjoined).arg(elapsed);
  SetWindowTitle(this, title.toStdString());
}

// All dots are first reset to hidden and inactive, so a single page leaves none visible. Dots are
// made only when needed and never deleted; extra ones stay hidden.
void CConfMainWindow::UpdateMultiPageBtns(int page_count, int current_page) {
  for (PageButtom* dot : page_buttons_) {
    dot->setStyleSheet(kDotInactiveStyle);
    dot->hide();
  }
  if (page_count == 1) return;
  while (static_cast<int>(page_buttons_.size()) < page_count) {
    auto* dot = new PageButtom(static_cast<int>(page_buttons_.size()), ui_->pageBtnContainer);
    connect(dot, &QPushButton::clicked, dot, &PageButtom::OnClick);
    IconFontHelper::instance().SetIcon(dot, QChar(kPageDotGlyph), 10);
    dot->setFixedSize(16, 16);
    dot->setStyleSheet(kDotInactiveStyle);
    dot->setCursor(QCursor(Qt::PointingHandCursor));
    ui_->horizontalLayout_12->addWidget(dot);
    page_buttons_.push_back(dot);
  }
  for (int i = 0; i < page_count && i < static_cast<int>(page_buttons_.size()); ++i) page_buttons_[i]->show();
  if (!page_buttons_.empty()) {
    // An out-of-range page falls back to the first dot: 3 pages with current 5 mark dot 0.
    const int active = current_page >= 0 && current_page < page_count ? current_page : 0;
    page_buttons_[active]->setStyleSheet(kDotActiveStyle);
  }
}

// One toast widget is made on first use and reused, centred horizontally 25 px below the window's
// top. The error toast below is a second widget without success mode.
void CConfMainWindow::ShowToast(const QString& text) {
  if (!toast_) {
    toast_ = new HoverToastWidget(this);
    toast_->SetSuccessMode();
  }
  toast_->SetText(text);
  const QRect g = geometry();
  toast_->ShowAt(g.x() + (g.width() - toast_->width()) / 2, g.y() + kToastTop, false);
}

void CConfMainWindow::ShowErrorToast(const QString& text) {
  if (!error_toast_) error_toast_ = new HoverToastWidget(this);
  error_toast_->SetText(text);
  const QRect g = geometry();
  error_toast_->ShowAt(g.x() + (g.width() - error_toast_->width()) / 2, g.y() + kToastTop, false);
}

// ---------------------------------------------------------------------------
// Close flow.

int CConfMainWindow::PopupMessageBox(bool is_host, bool alone) {
  // The three cases differ in texts and button mode; the caller gets whatever exec returns for the
  // chosen button.
  MsgBoxDialog box(this);
  box.SetTitle(Text("Conf.Action.EndConf"));
  if (!is_host) {
    box.SetBtnMode(1, {Text("Conf.Action.LeaveConf"), Text("Cancel")});
    box.SetInfoContent(Text("Conf.Confirm.Leave.Desc"));
  } else if (alone) {
    box.SetBtnMode(1, {Text("Conf.Action.EndConf"), Text("Cancel")});
    box.SetInfoContent(Text("Conf.Confirm.Terminate.OnlyMe.Desc"));
  } else {
    box.SetBtnMode(2, {Text("Conf.Action.EndConf"), Text("Conf.Action.LeaveConf")});
    box.SetInfoContent(Text("Conf.Confirm.Terminate.Desc"));
  }
  // close_question_ points at this stack dialog only while exec runs, so SetClosedByIpc can reject
  // it.
  close_question_ = &box;
  const int result = box.exec();
  close_question_ = nullptr;
  return result;
}

void CConfMainWindow::SetClosedByIpc(bool closed) {
  closed_by_ipc_ = closed;
  // Rejecting ends the question's exec; closeEvent then sees closed_by_ipc_ and just accepts.
  if (closed && close_question_) close_question_->reject();
}

void CConfMainWindow::LeaveConf(bool without_asking) {
  // The flag makes closeEvent skip the question and use command 807; it is not cleared here.
  leave_directly_ = without_asking;
  close();
}

void CConfMainWindow::closeEvent(QCloseEvent* event) {
  CConferenceManager* mgr = Manager();
  // When not joined, or already closed over IPC, the window closes with no question and nothing is
  // sent.
  if (!mgr->IsJoined() || closed_by_ipc_) {
    event->accept();
    return;
  }
  blog(LOG_INFO, "CConfMainWindow::closeEvent");
  mgr->ShowBiggerView(false, -1, -1);
  ReportClick("conference_wnd_close_click");
  ConfLeaveReq req;
  req.conference_id = mgr->GetConferenceId();
  req.participant_id = mgr->GetParticipantId(mgr->GetSelfUid());
  // The leave request is built before the question, from the ids current at close time.
  const std::string json = WriteConfLeaveJson(req);

  // Command 0 keeps the window open. For a host with joined_count_ 1, answer 1 gives 808 and
  // anything else 0. For a host with 3 joined, 1 gives 807 and 2 gives 808. For a non-host, 1
  // gives 807.
  int command = 0;
  if (leave_directly_) {
    command = 807;
  } else if (mgr->GetIsHost()) {
    const int n = joined_count_;
    const int r = PopupMessageBox(true, n < 2);
    if (n <= 1)
      command = r == 1 ? 808 : 0;
    else
      command = r == 1 ? 807 : r == 2 ? 808 : 0;
  } else {
    command = PopupMessageBox(false, false) == 1 ? 807 : 0;
  }
  // The question runs a loop of its own: the host may have ended the
  // conference, or the session may have ended, while it was open. Then the
  // window just closes; the conference is no longer ours to leave or end.
  if (closed_by_ipc_ || !mgr->IsJoined()) {
    event->accept();
    return;
  }
  if (command == 0) {
    event->ignore();
    return;
  }
  // The IPC command goes first, then the share state is cleared if its bar shows, then the manager
  // leaves.
  IPCClientManager::instance()->SendMsg(command, json);
  if (share_screen_bar_ && share_screen_bar_->isVisible()) SetScreenShareBtnChecked(false);
  mgr->Leave();
  event->accept();
}

// ---------------------------------------------------------------------------
// Window state, activation, size and position.

void CConfMainWindow::changeEvent(QEvent* event) {
  // Every state change closes the enlarged view and clears is_maximized_ before the new state may
  // set it again.
  if (event->type() == QEvent::WindowStateChange) {
    CConferenceManager* mgr = Manager();
    is_maximized_ = false;
    mgr->ShowBiggerView(false, -1, -1);
    // The whole flag set is compared, so only exactly normal or exactly maximised swaps the
    // restore and maximise buttons and refreshes the page.
    const int state = static_cast<int>(windowState());
    if (state == 0) {
      ui_->pushbt_main_restore_mac->hide();
      ui_->pushbt_main_max_mac->show();
      mgr->RefreshCurrentPage();
    } else if (state == Qt::WindowMaximized) {
      is_maximized_ = true;
      ui_->pushbt_main_restore_mac->show();
      ui_->pushbt_main_max_mac->hide();
      mgr->RefreshCurrentPage();
    }
    // While sharing, minimising switches to the share view; any other state returns to the last
    // mode unless that is the share view.
    if (ui_->btnScreenShare->isChecked()) {
      if (windowState() & Qt::WindowMinimized)
        mgr->ChangeConfViewMode(kConfViewShareScreen, "");
      else if (mgr->GetLastConfViewMode() != kConfViewShareScreen)
        mgr->ChangeConfViewMode(mgr->GetLastConfViewMode(), "");
    }
  }
  QMainWindow::changeEvent(event);
}

void CConfMainWindow::OnAppActive() {
  if (conf_members_window_ && conf_members_window_->isVisible()) conf_members_window_->BringToTop();
  Manager()->OnAppActive();
}

void CConfMainWindow::OnAppInactive() { Manager()->ShowBiggerView(false, -1, -1); }

void CConfMainWindow::resizeEvent(QResizeEvent* event) {
  // Keeps the pin toggle in the top-right corner at the new width.
  if (title_bar_view_) title_bar_view_->move(width() - title_bar_view_->width(), 0);
  Manager()->OnMainWindowResize();
  QMainWindow::resizeEvent(event);
}

void CConfMainWindow::moveEvent(QMoveEvent* event) {
  Manager()->OnMainWindowMove();
  QMainWindow::moveEvent(event);
}

void CConfMainWindow::BringToTop() {
  show();
  raise();
  activateWindow();
  // Clears the minimised bit and adds the active one, keeping any other flag such as maximised.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
}

// Places the members window against the main frame's right side, with the same top and height.
// With screen right 1919 and width 400, frame right 1500 gives x 1501. Frame right 1600 would
// overflow, so x becomes 1515.
void CConfMainWindow::PlaceMembersWindow() {
  const QRect f = frameGeometry();
  const int m = conf_members_window_->width();
  const QRect s = QGuiApplication::primaryScreen()->geometry();
  conf_members_window_->resize(m, f.height());
  const int x = s.right() < f.right() + m + 1 ? s.right() - m - 4 : f.right() + 1;
  conf_members_window_->move(x, f.top());
}

void CConfMainWindow::ShowUnjoinedMembers() {
  if (!conf_members_window_) return;
  // Only a hidden window is repositioned, so one already open stays where it is.
  if (conf_members_window_->isHidden()) PlaceMembersWindow();
  conf_members_window_->BringToTop();
  conf_members_window_->SwitchTap(kConfMembersUnjoined);
}

void CConfMainWindow::ShowDeviceDetectWindow(bool show) {
  if (!show) {
    if (device_detect_window_) device_detect_window_->hide();
    return;
  }
  // Made once and reused. Each show centres it on the main window and refreshes its devices after
  // showing.
  if (!device_detect_window_) device_detect_window_ = new CConfDeviceDetectWindow(this);
  const QRect g = geometry();
  device_detect_window_->move(g.left() + (g.width() - device_detect_window_->width()) / 2,
                              g.top() + (g.height() - device_detect_window_->height()) / 2);
  device_detect_window_->show();
  device_detect_window_->raise();
  device_detect_window_->UpdateDeviceInfo();
}

// ---------------------------------------------------------------------------
// Mouse: edge resizing, the title strip's double click.

void CConfMainWindow::UpdateEdges(const QPoint& pos) {
  // Example with width 800: the right-edge flag covers x 797 to 801, since |x − 799| < 3.
  on_left_edge_ = std::abs(pos.x()) < kEdgeBand;
  on_top_edge_ = std::abs(pos.y()) < kEdgeBand;
  on_right_edge_ = std::abs(pos.x() - (width() - 1)) < kEdgeBand;
  on_bottom_edge_ = std::abs(pos.y() - (height() - 1)) < kEdgeBand;
  in_title_strip_ = pos.y() >= kTitleStripTop && pos.y() <= kTitleStripBottom;
}

void CConfMainWindow::mousePressEvent(QMouseEvent* event) {
  Manager()->ShowBiggerView(false, -1, -1);
  // A maximised window records no press, so edge resizing does not apply.
  if (is_maximized_) return;
  mouse_pressed_ = true;
  press_pos_ = event->localPos().toPoint();
  UpdateEdges(press_pos_);
}

void CConfMainWindow::mouseReleaseEvent(QMouseEvent*) { mouse_pressed_ = false; }

void CConfMainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  const int y = event->localPos().toPoint().y();
  if (y < kTitleStripTop || y > kTitleStripBottom) return;
  if (is_maximized_)
    showNormal();
  else
    showMaximized();
}

void CConfMainWindow::mouseMoveEvent(QMouseEvent* event) {
  if (is_maximized_) return;
  const QPoint pos = event->localPos().toPoint();
  if (mouse_pressed_) {
    // A press that began in the title strip resizes nothing.
    if (in_title_strip_) return;
    const int dx = pos.x() - press_pos_.x();
    const int dy = pos.y() - press_pos_.y();
    QRect r = geometry();
    // Left and top move only while the width or height stays at least the minimum; right and
    // bottom are not checked here.
    if (on_left_edge_ && r.right() - (r.left() + dx) >= minimumWidth()) r.setLeft(r.left() + dx);
    if (on_top_edge_ && r.bottom() - (r.top() + dy) >= minimumHeight()) r.setTop(r.top() + dy);
    if (on_right_edge_) r.setRight(r.right() + dx);
    if (on_bottom_edge_) r.setBottom(r.bottom() + dy);
    setGeometry(r);
    // Dragging the left or top edge moves the window with the pointer, so the press point keeps
    // its local position. For right and bottom the new position becomes the base: a right edge
    // dragged 10 px grows the width by 10, and the next delta starts from there.
    press_pos_ = QPoint(on_left_edge_ ? press_pos_.x() : pos.x(), on_top_edge_ ? press_pos_.y() : pos.y());
    return;
  }
  UpdateEdges(pos);
  Qt::CursorShape shape = Qt::ArrowCursor;
  // Top-left and bottom-right corners get the forward diagonal; top-right and bottom-left get the
  // backward one.
  if (!in_title_strip_) {
    const bool side = on_left_edge_ || on_right_edge_;
    if (side && on_top_edge_)
      shape = on_left_edge_ ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    else if (side && on_bottom_edge_)
      shape = on_left_edge_ ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor;
    else if (side)
      shape = Qt::SizeHorCursor;
    else if (on_top_edge_ || on_bottom_edge_)
      shape = Qt::SizeVerCursor;
  }
  setCursor(shape);
}

bool CConfMainWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Entering any filtered child resets the cursor, clearing an edge cursor left from the window's
  // border.
  if (type == QEvent::Enter) setCursor(Qt::ArrowCursor);
  if (type == QEvent::MouseButtonPress && watched == this) Manager()->ShowBiggerView(false, -1, -1);
  // ui_ is null once the destructor has run, and the button lookup is skipped then.
  if (ui_ && (type == QEvent::Enter || type == QEvent::Leave)) {
    CConfDeviceList* list = nullptr;
    QPushButton* button = nullptr;
    ConfDeviceType device = CONF_DEVICE_UNKNOWN;
    if (watched == ui_->btnMute) {
      list = &mic_list_;
      button = ui_->btnMute;
      device = CONF_DEVICE_MICROPHONE;
    } else if (watched == ui_->btnSpeaker) {
      list = &speaker_list_;
      button = ui_->btnSpeaker;
      device = CONF_DEVICE_SPEAKER;
    } else if (watched == ui_->btnCamera) {
      list = &camera_list_;
      button = ui_->btnCamera;
      device = CONF_DEVICE_CAMERA;
    }
    if (list) {
      if (type == QEvent::Enter) {
        // The anchor is the button's top-left corner in global coordinates. The list is rebuilt on
        // every enter so it shows the manager's current devices.
        const QPoint corner = button->parentWidget()->mapToGlobal(button->pos());
        list->Init(device);
        list->ShowDeviceList(corner);
      } else {
        // Leaving does not hide the pop-up at once, since the pointer may be on its way onto it.
        DelayCheckListShow(list, button);
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void CConfMainWindow::DelayCheckListShow(CConfDeviceList* list, QPushButton* button) {
  // The list and button are captured raw; the window guard covers them, as the lists are members
  // and the buttons are children of the form.
  QPointer<CConfMainWindow> self(this);
  task_pool::PostDelayedUITask(
      [self, list, button] {
        if (!self) return;
        const QPoint pos = QCursor::pos();
        const QRect button_rect(button->mapToGlobal(QPoint(0, 0)), button->size());
        // The pop-up is hidden only when, after 300 ms, the pointer is over neither the pop-up nor
        // the button.
        if (!list->Geometry().contains(pos) && !button_rect.contains(pos)) list->HideDeviceList();
      },
      base::TimeDelta::FromMilliseconds(kDeviceListCheckMs));
}

// ---------------------------------------------------------------------------
// The toolbar.

void CConfMainWindow::on_btnCamera_clicked() {
  blog(LOG_INFO, "on_btnCamera_clicked");
  ReportClick("conference_camera_click");
  // The flag flips first. UpdateMuteIcon applies it to the button and the members window, then the
  // manager mutes the video track.
  camera_muted_ = !camera_muted_;
  UpdateMuteIcon(STREAM_TRACK_VIDEO, camera_muted_);
  Manager()->Mute(STREAM_TRACK_VIDEO, camera_muted_);
  ShowToast(Text(camera_muted_ ? "Conf.Toast.Camera.Close" : "Conf.Toast.Camera.Open"));
  if (conf_members_window_)
    conf_members_window_->UpdateMemberMuteStatus(STREAM_TRACK_VIDEO, Manager()->GetSelfUid(), camera_muted_);
}

void CConfMainWindow::on_btnMute_clicked() {
  blog(LOG_INFO, "on_btnMute_clicked");
  ReportClick("conference_mute_click");
  mic_muted_ = !mic_muted_;
  UpdateMuteIcon(STREAM_TRACK_AUDIO, mic_muted_);
  Manager()->Mute(STREAM_TRACK_AUDIO, mic_muted_);
  ShowToast(Text(mic_muted_ ? "Conf.Toast.Mic.Close" : "Conf.Toast.Mic.Open"));
  if (conf_members_window_)
    conf_members_window_->UpdateMemberMuteStatus(STREAM_TRACK_AUDIO, Manager()->GetSelfUid(), mic_muted_);
}

void CConfMainWindow::on_btnSpeaker_clicked() {
  blog(LOG_INFO, "on_btnSpeaker_clicked");
  ReportClick("conference_speaker_click");
  speaker_muted_ = !speaker_muted_;
  // Glyph indices 0–2 are camera, microphone and speaker on, and 3–5 the same off, so a muted
  // speaker uses 5.
  IconFontHelper::instance().SetIcon(ui_->btnSpeaker, QChar(kMediaGlyphs[speaker_muted_ ? 5 : 2]), 0);
  ui_->btnSpeaker->setChecked(speaker_muted_);
  ui_->btnSpeaker->setToolTip(Text(speaker_muted_ ? "Conf.Action.Speaker.Open" : "Conf.Action.Speaker.Close"));
  ShowToast(Text(speaker_muted_ ? "Conf.Toast.Speaker.Close" : "Conf.Toast.Speaker.Open"));
  // The speaker switch mutes every subscribed audio stream through the manager.
  Manager()->MuteSubscriptionAll(STREAM_TRACK_AUDIO, speaker_muted_);
}

// Also sets the stored flag, so the next button click toggles from the state applied here.
void CConfMainWindow::UpdateMuteIcon(StreamTrack track, bool muted) {
  const std::string self = Manager()->GetSelfUid();
  if (track == STREAM_TRACK_VIDEO) {
    camera_muted_ = muted;
    IconFontHelper::instance().SetIcon(ui_->btnCamera, QChar(kMediaGlyphs[muted ? 3 : 0]), 0);
    ui_->btnCamera->setChecked(muted);
    ui_->btnCamera->setToolTip(Text(muted ? "Conf.Action.Camera.Open" : "Conf.Action.Camera.Close"));
    // For video, the own view's camera state is updated through the manager too; the audio branch
    // makes no manager call.
    Manager()->UpdateViewCamera(self, muted);
    if (conf_members_window_) conf_members_window_->UpdateMemberMuteStatus(STREAM_TRACK_VIDEO, self, muted);
    return;
  }
  mic_muted_ = muted;
  IconFontHelper::instance().SetIcon(ui_->btnMute, QChar(kMediaGlyphs[muted ? 4 : 1]), 0);
  ui_->btnMute->setChecked(muted);
  ui_->btnMute->setToolTip(Text(muted ? "Conf.Members.UnMute" : "Conf.Members.Mute"));
  if (conf_members_window_) conf_members_window_->UpdateMemberMuteStatus(STREAM_TRACK_AUDIO, self, muted);
}

void CConfMainWindow::UpdateRemoteUserMuteIcon(const std::string& uid, StreamTrack track, bool muted) {
  // Only audio changes of other users are forwarded; other tracks are dropped.
  if (track != STREAM_TRACK_AUDIO) return;
  if (conf_members_window_) conf_members_window_->UpdateMemberMuteStatus(STREAM_TRACK_AUDIO, uid, muted);
}

CConfShareScreenBar* CConfMainWindow::EnsureShareScreenBar() {
  // Created on first use as a top-level window and kept.
  if (!share_screen_bar_) share_screen_bar_ = new CConfShareScreenBar(nullptr);
  return share_screen_bar_;
}

void CConfMainWindow::on_btnScreenShare_clicked(bool checked) {
  blog(LOG_INFO, "on_btnScreenShare_clicked");
  ReportClick("conference_screenshare_click");
  if (!checked) {
    // Any request still waiting for the host's answer is void from here on.
    ++share_request_serial_;
    ui_->btnScreenShare->setToolTip(Text("Conf.Action.Share.Open"));
    if (share_screen_bar_) share_screen_bar_->hide();
    showNormal();
    Manager()->ShareScreen(false);
    return;
  }
  // When a share already exists, the user must confirm; anything but button 1 unchecks the button.
  if (Manager()->HasShareScreenStream()) {
    MsgBoxDialog box(this);
    box.SetTitle(Text("Conf.Share.Start"));
    box.SetBtnMode(1, {Text("Continue"), Text("Cancel")});
    box.SetInfoContent(Text("Conf.Share.Preemption"));
    if (box.exec() != 1) {
      ui_->btnScreenShare->setChecked(false);
      return;
    }
  }
  // Example: a share asked with serial 1, unchecked (serial 2), then asked again (serial 3); a
  // late answer to 1 is ignored.
  const uint64_t serial = ++share_request_serial_;
  QPointer<CConfMainWindow> self(this);
  Manager()->ReqScreenSharing([self, serial](bool granted) {
    if (!self) return;
    // Only the latest request, and only while the button still asks to
    // share, may act on the answer.
    if (serial != self->share_request_serial_ || !self->ui_->btnScreenShare->isChecked()) {
      blog(LOG_INFO, "on_btnScreenShare_clicked, answer %s to a withdrawn request ignored",
           granted ? "true" : "false");
      return;
    }
    // A granted request shows the bar, minimises the window and starts the share; a denial shows
    // an error and unchecks the button.
    if (granted) {
      self->ui_->btnScreenShare->setToolTip(Text("Conf.Action.Share.Close"));
      self->EnsureShareScreenBar()->show();
      self->showMinimized();
      Manager()->ShareScreen(true);
    } else {
      self->ShowErrorToast(Text("Conf.Share.OtherSharing"));
      self->ui_->btnScreenShare->setChecked(false);
    }
  });
}

// Sets the UI only; unlike the click handler, it never calls ShareScreen.
void CConfMainWindow::SetScreenShareBtnChecked(bool on) {
  ui_->btnScreenShare->setToolTip(Text(on ? "Conf.Action.Share.Close" : "Conf.Action.Share.Open"));
  if (on) {
    ui_->btnScreenShare->setChecked(true);
    EnsureShareScreenBar()->show();
    showMinimized();
    return;
  }
  if (share_screen_bar_) share_screen_bar_->hide();
  showNormal();
  ui_->btnScreenShare->setChecked(false);
}

void CConfMainWindow::SetMembersBtnChecked(bool checked) { ui_->btnMembers->setChecked(checked); }

void CConfMainWindow::SetGridModeBtnChecked(bool grid) {
  ui_->btnGridMode->setChecked(grid);
  ui_->btnGridMode->setToolTip(Text(grid ? "Conf.Mode.SpeakerView" : "Conf.Mode.GridsView"));
}

void CConfMainWindow::on_btnMembers_clicked() {
  blog(LOG_INFO, "on_btnMembers_clicked");
  ReportClick("conference_members_click");
  if (!conf_members_window_) {
    blog(LOG_WARNING, "on_btnMembers_clicked, conf_members_window_=null");
    return;
  }
  // The button toggles: a visible members window is hidden, and a hidden one is placed and raised.
  if (conf_members_window_->isVisible()) {
    conf_members_window_->hide();
    return;
  }
  PlaceMembersWindow();
  conf_members_window_->BringToTop();
}

void CConfMainWindow::on_btnInvite_clicked() {
  blog(LOG_INFO, "on_btnInvite_clicked");
  ReportClick("conference_invite_click");
  // Sends every uid the manager holds.
  Manager()->ReqAddMember(Manager()->GetAllUids());
}

void CConfMainWindow::on_btnEndConf_clicked() {
  blog(LOG_INFO, "on_btnEndConf_clicked");
  ReportClick("conference_endconf_click");
  // Ending goes through close(), so closeEvent's question decides what happens.
  close();
}

void CConfMainWindow::on_btnGridMode_clicked(bool checked) {
  blog(LOG_INFO, "on_btnGridMode_clicked");
  ReportClick("conference_gridMode_click");
  // Checked means grid view, unchecked means speaker view.
  Manager()->ChangeConfViewMode(checked ? kConfViewGrid : kConfViewSpeaker, "");
}

void CConfMainWindow::on_btnPin_clicked(bool checked) {
  blog(LOG_INFO, "on_btnPin_clicked");
  ReportClick("conference_btnPin_click");
  SetAlwayOnTopEnable(this, checked);
  // The icon shows the pin glyph while on top.
  IconFontHelper::instance().SetIcon(ui_->btnPin, QChar(checked ? kPinGlyph : kUnpinGlyph), 0);
}
