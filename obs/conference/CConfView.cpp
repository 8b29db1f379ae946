/*
 * Builds one conference tile from its form. A RenderView is wrapped into a host widget for the
 * conference library to draw into, and a PLRenderLayoutView overlay over the layout host carries
 * the member marks and the tile's buttons. The tile type decides which manager call the overlay's
 * control or click button makes. Mark updates may come from any thread and reach the tile's thread
 * through RunOnUiThread. The uid sits behind a mutex so it can be stored off that thread and read
 * by the more menu and its actions.
 */
#include "CConfView.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QTextCodec>
#include <QThread>
#include <QWidgetAction>

#include <obs/util/base.h>

#include "CConferenceManager.h"
#include "ConfResources.h"
#include "ConfMoreMenu.h"
#include "IconFontHelper.h"
#include "PLRenderLayoutView.h"
#include "RenderView.h"
#include "ui_CConfView.h"

namespace {

// The text of valid UTF-8, or an empty text.
QString StrictUtf8(const std::string& bytes) {
  QTextCodec* codec = QTextCodec::codecForName("UTF-8");
  QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
  const QString text = codec->toUnicode(bytes.data(), static_cast<int>(bytes.size()), &state);
  // Any invalid sequence, or an incomplete sequence left at the end, rejects the whole text rather
  // than showing part of it.
  if (state.invalidChars > 0 || state.remainingChars > 0) return QString();
  return text;
}

}  // namespace

CConfView::CConfView(QWidget* parent, ConfViewItemType type) : QWidget(parent), type_(type) {
  EnsureConferenceResources();
  ui_ = new Ui::ConfView;
  ui_->setupUi(this);
  // The camera-off picture stays hidden until UpdateCameraMute(true).
  ui_->cameraMute->hide();
  // A device preview draws straight into the layout host, first sized to the parent when there is
  // one; every other type draws into the inner video host.
  if (type == DevicePreview) {
    if (parent) ui_->confLayoutView->setFixedSize(parent->size());
    render_view_ = WrapNativeWidget(ui_->confLayoutView);
  } else {
    render_view_ = WrapNativeWidget(ui_->confView);
  }
  // The overlay always goes on the layout host, whichever widget the frame view was put in.
  SetupItems(ui_->confLayoutView, type);
  // The dark background with the centred loading icon shows wherever the frame view does not cover
  // the layout host.
  setStyleSheet("QWidget#confLayoutView {background:#2A2A2A url(:/res/images/icon_loading.png) no-repeat center center;}");
}

CConfView::~CConfView() { delete ui_; }

RenderView* CConfView::WrapNativeWidget(QWidget* host) {
  auto* view = new RenderView(host);
  view->setGeometry(0, 0, host->width(), host->height());
  // A host with a layout keeps it; the view is then a child no layout
  // manages, sized explicitly.
  if (!host->layout()) {
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view);
  }
  // A child added to a host that is already visible stays hidden until shown.
  view->show();
  return view;
}

void CConfView::SetupItems(QWidget* host, ConfViewItemType type) {
  overlay_view_ = new PLRenderLayoutView(host);
  overlay_view_->setupItemsWithType(type);
  SetupItemType(type);
  // The overlay is raised after the frame view exists, so it paints above the video.
  overlay_view_->raise();
  overlay_view_->show();
}

void CConfView::SetupItemType(ConfViewItemType type) {
  CConferenceManager* mgr = CConferenceManager::instance();
  switch (type) {
    case GridTile:
      // The lambda reads row_ and column_ at click time, so SetRowColumnIndex may come after
      // setup.
      overlay_view_->SetControlCallback([this] { CConferenceManager::instance()->ShowBiggerView(true, row_, column_); });
      break;
    case GridBigView:
      overlay_view_->SetControlCallback(
          [this] { CConferenceManager::instance()->ShowBiggerView(false, row_, column_); });
      break;
    // index_ is -1 until SetIndex is called, so a click before that does nothing.
    case SpeakerStripTile:
      overlay_view_->SetClickCallback([this] {
        if (index_ >= 0) CConferenceManager::instance()->SwapToBigView(index_);
      });
      break;
    case ShareScreenTile:
      overlay_view_->SetControlCallback([] { CConferenceManager::instance()->SwitchToNextPage(); });
      overlay_view_->SetMouseDownCanMoveWindow(true);
      break;
    // SpeakerBigView and DevicePreview get no control or click callback.
    default:
      break;
  }
  // Decided once: a tile made while the user is not host keeps a more button
  // that does nothing.
  if (mgr->GetIsHost()) overlay_view_->SetMoreCallback([this] { on_btnMore_clicked(); });
}

void CConfView::RunOnUiThread(std::function<void()> work) {
  // The check is against the thread the tile lives on, so a tile moved to another thread would
  // take its work there.
  if (QThread::currentThread() == thread()) {
    work();
    return;
  }
  // Queued, never blocking: the UI thread may itself be waiting for the
  // caller (the library's detach waits for a frame in delivery).
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void CConfView::SetRowColumnIndex(int row, int column) {
  row_ = row;
  column_ = column;
}

void CConfView::UpdateNameText(const std::string& name, const std::string& uid) {
  {
    // The uid is stored under the lock before the name is queued, so a menu opened afterwards
    // reads the new uid even if the name is not shown yet.
    std::lock_guard<std::mutex> lock(uid_mu_);
    uid_ = uid;
  }
  // Conversion happens on the calling thread, and the lambda holds its own copy of the text, so
  // the caller's string is not read later.
  const QString text = StrictUtf8(name);
  RunOnUiThread([this, text] { overlay_view_->updateName(text); });
}

void CConfView::UpdateOrgText(const std::string& org) {
  const QString text = StrictUtf8(org);
  RunOnUiThread([this, text] { overlay_view_->updateOrg(text); });
}

void CConfView::UpdateMicStatus(bool muted) {
  RunOnUiThread([this, muted] { overlay_view_->updateMicMute(muted); });
}

void CConfView::UpdateSharingStatus(bool sharing) {
  RunOnUiThread([this, sharing] { overlay_view_->updateSharingStatus(sharing); });
}

void CConfView::ResetControls() {
  RunOnUiThread([this] { overlay_view_->resetAll(); });
}

void CConfView::UpdateSizeChange(int width, int height) {
  RunOnUiThread([this, width, height] {
    // A negative width or height becomes 0.
    if (render_view_) render_view_->setFixedSize(qMax(0, width), qMax(0, height));
    overlay_view_->updateSize();
  });
}

void CConfView::UpdateCameraMute(bool muted) {
  ui_->confView->setVisible(!muted);
  ui_->cameraMute->setVisible(muted);
}

IConfRenderView* CConfView::GetViewWId() const { return render_view_; }

QWidget* CConfView::GetViewWidget() const { return render_view_; }

std::string CConfView::Uid() const {
  std::lock_guard<std::mutex> lock(uid_mu_);
  return uid_;
}

QWidget* CConfView::ConfLayoutView() const { return ui_->confLayoutView; }
QWidget* CConfView::ConfVideoHost() const { return ui_->confView; }
QWidget* CConfView::CameraMuteLabel() const { return ui_->cameraMute; }

void CConfView::on_btnMore_clicked() {
  CConferenceManager* mgr = CConferenceManager::instance();
  const std::string uid = Uid();
  const ConfMemberProfile profile = mgr->GetProfileByUid(uid);
  // No profile for the stored uid (empty user_id) opens no menu.
  if (profile.user_id.empty()) return;
  QMenu* menu = new QMenu(this);
  menu->setStyleSheet(
      "QMenu {background-color: #2C2D2F;border: 1px solid #000000;border-radius: 3px;}"
      "QMenu::item{background-color: transparent;}");
  // The mute item appears only for attend_status 3; bit 0 of mic_status picks unmute or mute
  // wording, e.g. mic_status 5 is muted and shows unmute, and member_muted_ keeps that for
  // on_mute_action.
  if (profile.attend_status == 3) {
    member_muted_ = (profile.mic_status & 1) != 0;
    QWidgetAction* action =
        member_muted_ ? add_more_menu_item(menu, QChar(0xE6D6), QString::fromStdString(ConfText("Conf.Members.UnMute")))
                      : add_more_menu_item(menu, QChar(0xE6D3), QString::fromStdString(ConfText("Conf.Members.Mute")));
    connect(action, &QAction::triggered, this, &CConfView::on_mute_action);
    menu->addSeparator();
  }
  // The own tile gets no kick item.
  if (uid != mgr->GetSelfUid()) {
    QWidgetAction* action =
        add_more_menu_item(menu, QChar(0xE6D1), QString::fromStdString(ConfText("Conf.Members.Kicked")));
    connect(action, &QAction::triggered, this, &CConfView::on_kick_action);
  }
  // exec runs a nested loop until an item is chosen or the menu closes; the triggered slots run
  // inside it, and the menu is deleted only afterwards.
  menu->exec(QCursor::pos());
  delete menu;
}

QWidgetAction* CConfView::add_more_menu_item(QMenu* menu, QChar glyph, const QString& text) {
  return AddConfMoreMenuItem(menu, glyph, text);
}

void CConfView::on_mute_action() {
  blog(LOG_INFO, "on_mute_action in more menu");
  CConferenceManager* mgr = CConferenceManager::instance();
  const std::string uid = Uid();
  // This asks for the opposite of member_muted_ as set when the menu last opened; the own tile
  // goes through the local Mute, any other through MuteRemoteUser.
  if (uid == mgr->GetSelfUid())
    mgr->Mute(STREAM_TRACK_AUDIO, !member_muted_);
  else
    mgr->MuteRemoteUser(uid, STREAM_TRACK_AUDIO, !member_muted_);
}

void CConfView::on_kick_action() {
  blog(LOG_INFO, "on_kick_action in more menu");
  // The uid is read again under the lock at the time of the action.
  CConferenceManager::instance()->KickoutMember(Uid());
}
