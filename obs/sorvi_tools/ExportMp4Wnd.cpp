/*
 * Runs one MP4 export for the tools process and mirrors its progress in a frameless window.
 * StartExport posts the engine to the worker pool, and the engine calls OnExportReport from that
 * thread. OnExportReport picks one of the static report functions, and each of them posts a
 * closure to the UI loop. That closure finds the current window through Window() and calls a
 * private handler. The ended_, completed_, taskRunning_ and closePending_ flags are shared by
 * those handlers and closeEvent: the window closes only once the export has ended and its task has
 * returned.
 */
#include "ExportMp4Wnd.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include <functional>

#include <util/base.h>

#include "ErrorNotifyDialog.h"
#include "ExportMp4.h"
#include "ICommonApp.h"
#include "base/bind.h"
#include "base/file_path.h"
#include "base/file_util.h"
#include "base/location.h"
#include "base/message_loop.h"
#include "SecretMask.h"
#include "task_pool.h"
#include "ui_ExportMp4Wnd.h"

namespace {

// The one export window of the process. Read and written on the UI thread
// only: reports from the export thread look it up when their closure runs,
// so a closed (deleted) window is simply not found.
QPointer<ExportMp4Wnd>& Window() {
  static QPointer<ExportMp4Wnd> window;
  return window;
}

void PostToWindow(std::function<void(ExportMp4Wnd*)> work) {
  base::MessageLoop* ui = base::GetUIMessageLoop();
  if (!ui) return;
  // The window is looked up when the closure runs on the UI thread, not when it is posted, so
  // reports that arrive after the window was deleted do nothing; with no UI loop the work is
  // dropped.
  ui->PostTask(FROM_HERE, base::Closure([work = std::move(work)] {
                 if (ExportMp4Wnd* window = Window().data()) work(window);
               }));
}

// Returns the application's string for `key`, or the key itself when there is no common app.
QString Text(const char* key) {
  ICommonApp* app = CommonApp();
  return QString::fromUtf8(app ? app->GetString(key) : key);
}

QString Translate(const char* key) { return QCoreApplication::translate("OBSBasic", key); }

// Routes one engine report by its code: 4, 2 and 5 go to retry, cancel and merge. Code 0 is a
// failure: with error 1 it is the open-input failure, otherwise `text` is the error key. Every
// other code is a progress report carrying `value`, so code 1 with value 42 shows 42%.
void OnExportReport(int code, int value, int error, std::string text) {
  switch (code) {
    case 4: ExportMp4Wnd::ExportRetry(); break;
    case 2: ExportMp4Wnd::ExportCancel(); break;
    case 5: ExportMp4Wnd::ExportMerge(); break;
    case 0:
      if (error == 1)
        ExportMp4Wnd::ExportOpenInputError();
      else
        ExportMp4Wnd::ExportError(text);
      break;
    default: ExportMp4Wnd::ExportProgress(value); break;
  }
}

}  // namespace

ExportMp4Wnd::ExportMp4Wnd(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui_ExportMp4>()) {
  Q_INIT_RESOURCE(sorvi_tools);
  ui_->setupUi(this);
  // Makes this window the one that posted reports reach.
  Window() = this;
  // Without a frame, the window is moved by the mouse handlers below.
  setWindowFlags(Qt::FramelessWindowHint);
  // The percentage is shown by percentLabel instead.
  ui_->progressBar->setTextVisible(false);
}

ExportMp4Wnd::~ExportMp4Wnd() = default;

void ExportMp4Wnd::SetMediaSrc(std::string source) { mediaSrc_ = std::move(source); }

void ExportMp4Wnd::SetTargetPath(std::string path) {
  targetPath_ = std::move(path);
  const std::string name = base::FilePath(targetPath_).BaseName().value();
  // Appends the file's base name to the current title, so calling this twice appends it twice.
  ui_->titleLabel->setText(ui_->titleLabel->text() + " (" + QString::fromStdString(name) + ")");
}

void ExportMp4Wnd::BringToTop() {
  showNormal();
  raise();
  activateWindow();
  // Clears the minimised state explicitly, so a minimised window is restored as well as raised.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
}

void ExportMp4Wnd::StartExport() {
  // Push addresses and tokens in the source are not written in the clear.
  blog(LOG_WARNING, "start export with src: %s, path: %s", SecretMask::LogText(mediaSrc_).c_str(), targetPath_.c_str());
  // Set before posting, so a close that comes before the task starts still waits for it.
  taskRunning_ = true;
  // Copies are captured so the worker thread never reads the window's members.
  const std::string source = mediaSrc_, target = targetPath_;
  task_pool::PostTask(base::Closure([source, target] {
    tools::ExportMp4(source, target, &OnExportReport, false);
    // Posted after ExportMp4 returns, so on the UI loop it follows every report this thread
    // posted.
    PostToWindow([](ExportMp4Wnd* window) { window->OnTaskReturned(); });
  }));
}

void ExportMp4Wnd::ExportRetry() {
  PostToWindow([](ExportMp4Wnd* window) { window->AppendToTitle("Sorvi.ExportRetry"); });
}

void ExportMp4Wnd::ExportMerge() {
  PostToWindow([](ExportMp4Wnd* window) { window->AppendToTitle("Sorvi.ExportMerge"); });
}

void ExportMp4Wnd::ExportCancel() {
  PostToWindow([](ExportMp4Wnd* window) { window->OnCancel(); });
}

void ExportMp4Wnd::ExportError(std::string key) {
  blog(LOG_WARNING, "ExportError");
  PostToWindow([key = std::move(key)](ExportMp4Wnd* window) { window->OnError(key); });
}

void ExportMp4Wnd::ExportOpenInputError() {
  PostToWindow([](ExportMp4Wnd* window) { window->OnOpenInputError(); });
}

void ExportMp4Wnd::ExportProgress(int value) {
  PostToWindow([value](ExportMp4Wnd* window) { window->OnProgress(value); });
}

void ExportMp4Wnd::AppendToTitle(const char* key) {
  ui_->titleLabel->setText(ui_->titleLabel->text() + " " + Text(key));
}

void ExportMp4Wnd::OnCancel() {
  ended_ = true;
  completed_ = false;
  // Removes the partly written target; false asks for no recursive delete.
  base::DeleteFile(base::FilePath(targetPath_), false);
  CloseWhenTaskReturned();
}

void ExportMp4Wnd::OnError(const std::string& key) {
  ended_ = true;
  completed_ = false;
  // The detail is added only for a non-empty key whose translation is not empty.
  QString text = Translate("Sorvi.ExportFailed");
  if (!key.empty()) {
    const QString detail = Translate(key.c_str());
    if (!detail.isEmpty()) text += ": " + detail;
  }
  QMessageBox box(this);
  box.setObjectName("exportFailedBox");
  box.setText(text);
  box.addButton(Text("ok"), QMessageBox::AcceptRole);
  box.setWindowTitle(Text("Sorvi.MsgTip"));
  // The window stays open after the box; the close button then closes it, since ended_ is set.
  box.exec();
}

void ExportMp4Wnd::OnOpenInputError() {
  ended_ = true;
  completed_ = false;
  ErrorNotifyDialog dialog(this);
  dialog.SetTitle(Text("Sorvi.Title.DownloadError"));
  dialog.SetCopyContent({Text("Sorvi.ErrorNotifyDomain1"), Text("Sorvi.ErrorNotifyDomain2"),
                         Text("Sorvi.ErrorNotifyDomain3"), Text("Sorvi.ErrorNotifyDomain4")});
  dialog.SetInfoContent(Text("Sorvi.ErorrDownloadPlayback"));
  dialog.exec();
}

void ExportMp4Wnd::OnProgress(int value) {
  ui_->progressBar->setValue(value);
  ui_->percentLabel->setText(QString("%1%").arg(value));
  // Reaching 100 is what marks the export as completed.
  if (value == 100) {
    ended_ = true;
    completed_ = true;
    blog(LOG_WARNING, "ExportFinish");
    CloseWhenTaskReturned();
  }
}

// The window (the process's last) closes only once the export task has
// returned, so the tools process never ends while the engine still writes,
// deletes its temporary files or sends its usage event.
void ExportMp4Wnd::CloseWhenTaskReturned() {
  if (taskRunning_) {
    // The window disappears at once, and OnTaskReturned closes it later.
    closePending_ = true;
    hide();
    return;
  }
  close();
}

void ExportMp4Wnd::OnTaskReturned() {
  taskRunning_ = false;
  // closePending_ is set only after ended_, so this close passes closeEvent.
  if (closePending_) close();
}

void ExportMp4Wnd::on_closeButton_clicked() {
  if (ended_) {
    CloseWhenTaskReturned();
    return;
  }
  QMessageBox box(this);
  box.setObjectName("exportCancelBox");
  box.setText(Text("Sorvi.ExportCancel"));
  QPushButton* yes = box.addButton(Text("Yes"), QMessageBox::YesRole);
  box.addButton(Text("No"), QMessageBox::NoRole);
  box.setWindowTitle(Text("Sorvi.ExportNotify"));
  box.exec();
  // This only asks the engine to stop; the window closes later through OnCancel, on a cancel
  // report.
  if (box.clickedButton() == yes) tools::CancelExportMp4();
}

void ExportMp4Wnd::on_miniButton_clicked() { showMinimized(); }

void ExportMp4Wnd::mousePressEvent(QMouseEvent* event) { pressPos_ = event->pos(); }

// pressPos_ is the press point inside the window, so the window keeps that offset under the
// cursor: pressed at (10, 5) with the cursor at (300, 200), the window's corner goes to (290,
// 195).
void ExportMp4Wnd::mouseMoveEvent(QMouseEvent* event) { move(event->globalPos() - pressPos_); }

void ExportMp4Wnd::closeEvent(QCloseEvent* event) {
  if (!ended_) {
    // A close from the window system during the export asks like the close
    // button instead of leaving a half-written file.
    event->ignore();
    on_closeButton_clicked();
    return;
  }
  // After the end but before the task returns, the close takes the hide-and-wait path.
  if (taskRunning_) {
    event->ignore();
    CloseWhenTaskReturned();
    return;
  }
  QMainWindow::closeEvent(event);
}
