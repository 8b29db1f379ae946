#include "CConfShareScreenBar.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMovie>
#include <QPointer>
#include <QScreen>

#include <obs/util/base.h>

#include "CConferenceManager.h"
#include "ConfMembersResources.h"
#include "base/time.h"
#include "platform.h"
#include "task_pool.h"
#include "ui_CConfShareScreenBar.h"

namespace {

int ScreenWidth() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().width() : 0;
}

}  // namespace

CConfShareScreenBar::CConfShareScreenBar(QWidget* parent) : QDialog(parent) {
  EnsureConfMembersResources();
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  ui_ = new Ui::ConfScreenShareBar;
  ui_->setupUi(this);
  // The form's placeholder ("Text") is no text of ours: empty until the
  // first time update.
  ui_->labelTime->clear();
  // The 275-px bar squeezes its items toward their minimums: the end button
  // keeps room for its whole text.
  ui_->btnEnd->ensurePolished();
  ui_->btnEnd->setMinimumWidth(qMax(72, ui_->btnEnd->sizeHint().width()));
  SetAlwaysOnTop(this, true);
  movie_ = new QMovie(":/res/images/conf/sharing.gif", QByteArray(), this);
  movie_->setScaledSize(ui_->labelGif->size());
  ui_->labelGif->setMovie(movie_);
}

CConfShareScreenBar::~CConfShareScreenBar() { delete ui_; }

void CConfShareScreenBar::UpdateSessionTime(const QString& text) { ui_->labelTime->setText(text); }

QPoint CConfShareScreenBar::TopCentrePosition() const { return QPoint((ScreenWidth() - width()) / 2, 0); }

QPoint CConfShareScreenBar::TuckedPosition() const { return QPoint((ScreenWidth() - width()) / 2, 3 - height()); }

void CConfShareScreenBar::ScheduleTuckCheck() {
  // No later event cancels an earlier task. The bar lives for the process;
  // the guard only keeps a task from reaching a bar that went before it.
  QPointer<CConfShareScreenBar> self(this);
  task_pool::PostDelayedUITask([self] {
    if (self) self->TuckCheck();
  }, base::TimeDelta::FromSeconds(3));
}

void CConfShareScreenBar::TuckCheck() {
  if (frameGeometry().contains(QCursor::pos())) {
    blog(LOG_INFO, "CConfShareScreenBar, tuck check: pointer over the bar");
    return;
  }
  move(TuckedPosition());
  blog(LOG_INFO, "CConfShareScreenBar, tuck check: tucked");
}

void CConfShareScreenBar::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  movie_->start();
  move(TopCentrePosition());
  ScheduleTuckCheck();
}

void CConfShareScreenBar::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  movie_->stop();
}

void CConfShareScreenBar::enterEvent(QEvent* event) {
  QDialog::enterEvent(event);
  move(TopCentrePosition());
}

void CConfShareScreenBar::leaveEvent(QEvent* event) {
  QDialog::leaveEvent(event);
  ScheduleTuckCheck();
}

void CConfShareScreenBar::on_btnEnd_clicked() {
  CConferenceManager* mgr = CConferenceManager::instance();
  mgr->ShareScreen(false);
  mgr->SetScreenShareBtnChecked(false);
}
