#include "OBSRemux.h"

#include "RemuxWorker.h"
#include "WidgetsHost.h"
#include "ui_OBSRemux.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

#include "base/happens_before.h"

OBSRemux::OBSRemux(const char* recPath, QWidget* parent)
    : QDialog(parent),
      workerThread(new QThread),
      remuxWorker(new RemuxWorker),
      form(new Ui::OBSRemux),
      recFolder(recPath) {
  form->setupUi(this);

  form->progressBar->setVisible(false);
  form->remux->setEnabled(false);
  form->targetFile->setEnabled(false);
  form->browseTarget->setEnabled(false);
  form->progressBar->setMinimum(0);
  form->progressBar->setMaximum(1000);
  form->progressBar->setValue(0);

  InstallShortcutFilter(this);

  connect(form->browseSource, &QPushButton::clicked, this, &OBSRemux::BrowseInput);
  connect(form->browseTarget, &QPushButton::clicked, this, &OBSRemux::BrowseOutput);
  connect(form->remux, &QPushButton::clicked, this, &OBSRemux::Remux);
  connect(form->sourceFile, &QLineEdit::textChanged, this, &OBSRemux::inputChanged);

  remuxWorker->moveToThread(workerThread);
  workerThread->start();

  connect(remuxWorker.data(), &RemuxWorker::updateProgress, this, &OBSRemux::updateProgress);
  connect(workerThread, &QThread::finished, remuxWorker.data(), &QObject::deleteLater);
  connect(remuxWorker.data(), &RemuxWorker::remuxFinished, this, &OBSRemux::remuxFinished);
}

OBSRemux::~OBSRemux() {
  if (Stop()) {
    // Any job ends at its next progress step. The worker is deleted here once
    // its thread has ended, not on that thread while this dialog goes away.
    disconnect(workerThread, &QThread::finished, remuxWorker.data(), &QObject::deleteLater);
    workerThread->quit();
    workerThread->wait();
    base::HandOverReceived(remuxWorker.data());
    delete remuxWorker.data();
    delete workerThread;
  } else {
    // The user keeps the job running: let it finish on its own thread
    // instead of blocking the UI until it is done.
    connect(workerThread, &QThread::finished, workerThread, &QObject::deleteLater);
    // The worker's reports have no one to go to. Cut here, before the worker
    // is handed to its thread, which deletes it once the job is done.
    disconnect(remuxWorker.data(), nullptr, this, nullptr);
    QThread* thread = workerThread;
    // Queued behind the job, so the thread ends once the job is done.
    QMetaObject::invokeMethod(remuxWorker.data(), base::HandedOver([thread] { thread->quit(); }),
                              Qt::QueuedConnection);
  }
}

bool OBSRemux::JobHeld() const { return remuxWorker && remuxWorker->remuxJob; }

bool OBSRemux::IsSameFile(const QString& source, const QString& target) {
  const auto canonical = [](const QString& path) {
    const QFileInfo info(path);
    if (info.exists())
      return info.canonicalFilePath();
    const QString dir = info.absoluteDir().canonicalPath();
    return dir.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : dir + "/" + info.fileName();
  };
  return canonical(source) == canonical(target);
}

void OBSRemux::inputChanged(const QString& path) {
  if (!QFileInfo::exists(path)) {
    form->remux->setEnabled(false);
    return;
  }

  {
    // Writing the same text back would call us again.
    QSignalBlocker block(form->sourceFile);
    form->sourceFile->setText(path);
  }
  form->remux->setEnabled(true);

  const QFileInfo info(path);
  form->targetFile->setText(info.path() + "/" + info.baseName() + ".mp4");
  form->targetFile->setEnabled(true);
  form->browseTarget->setEnabled(true);
}

void OBSRemux::BrowseInput() {
  QString path = form->sourceFile->text();
  if (path.isEmpty())
    path = QString::fromUtf8(recFolder);
  const QString chosen = QFileDialog::getOpenFileName(this, WidgetsText("Remux.SelectRecording"),
                                                      path, WidgetsText("Remux.RecordingPattern"));
  inputChanged(chosen);
}

void OBSRemux::BrowseOutput() {
  const QString path = form->targetFile->text();
  const QString chosen = QFileDialog::getSaveFileName(this, WidgetsText("Remux.SelectTarget"), path,
                                                      "(*.mp4)");
  if (!chosen.isEmpty())
    form->targetFile->setText(chosen);
}

void OBSRemux::Remux() {
  const QString source = form->sourceFile->text();
  const QString target = form->targetFile->text();

  if (IsSameFile(source, target)) {
    // Writing a file onto itself would destroy the recording.
    QMessageBox::warning(this, WidgetsText("Remux.SameFileTitle"), WidgetsText("Remux.SameFile"));
    return;
  }

  if (QFileInfo::exists(target)) {
    const auto answer = QMessageBox::question(this, WidgetsText("Remux.FileExistsTitle"),
                                              WidgetsText("Remux.FileExists"),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
      return;
  }

  media_remux_job_t job = nullptr;
  if (!media_remux_job_create(&job, source.toUtf8().constData(), target.toUtf8().constData()))
    return;

  remuxWorker->remuxJob = std::shared_ptr<media_remux_job>(job, media_remux_job_destroy);
  remuxWorker->lastProgress = 0.0f;
  form->progressBar->setVisible(true);
  form->remux->setEnabled(false);

  // The job and the worker's state go to the worker's thread with the call.
  RemuxWorker* worker = remuxWorker.data();
  QMetaObject::invokeMethod(worker, base::HandedOver([worker] { worker->remux(); }), Qt::QueuedConnection);
}

void OBSRemux::updateProgress(float percent) {
  form->progressBar->setValue(int(percent * 10));
}

void OBSRemux::remuxFinished(bool success) {
  QMessageBox::information(this, WidgetsText("Remux.FinishedTitle"),
                           success ? WidgetsText("Remux.Finished") : WidgetsText("Remux.FinishedError"));
  if (remuxWorker) {
    // The worker's run of the job comes before its report (it marks the
    // hand-over before reporting).
    base::HandOverReceived(remuxWorker.data());
    remuxWorker->remuxJob.reset();
  }
  form->progressBar->setVisible(false);
  form->remux->setEnabled(true);
}

bool OBSRemux::Stop() {
  if (!JobHeld())
    return true;

  QMessageBox box(QMessageBox::Critical, WidgetsText("Remux.ExitUnfinishedTitle"),
                  WidgetsText("Remux.ExitUnfinished"), QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::No);
  if (box.exec() == QMessageBox::Yes) {
    os_event_signal(remuxWorker->stopEvent);
    return true;
  }
  return false;
}

void OBSRemux::closeEvent(QCloseEvent* event) {
  if (!Stop()) {
    event->ignore();
    return;
  }
  // QDialog::closeEvent would call our reject() and ask a second time.
  QDialog::reject();
  event->accept();
}

void OBSRemux::reject() {
  if (!Stop())
    return;
  QDialog::reject();
}
