// The remux dialog: copies a recording's streams into an MP4 file on a
// worker thread. UI thread only; the job runs on the worker (RemuxWorker).
#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>

class QThread;
class RemuxWorker;

namespace Ui {
class OBSRemux;
}

class OBSRemux : public QDialog {
  Q_OBJECT

 public:
  explicit OBSRemux(const char* recPath, QWidget* parent = nullptr);
  ~OBSRemux() override;

  OBSRemux(const OBSRemux&) = delete;
  OBSRemux& operator=(const OBSRemux&) = delete;

  // The thread the job runs on (for callers that must order work on it).
  QThread* WorkerThread() const { return workerThread; }

  // True when no job is held or the user agreed to cancel it.
  bool Stop();

  // True when both paths name the same file (after resolving links and dots).
  static bool IsSameFile(const QString& source, const QString& target);

 public slots:
  void inputChanged(const QString& path);
  void updateProgress(float percent);
  void remuxFinished(bool success);
  void BrowseInput();
  void BrowseOutput();
  void Remux();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  bool JobHeld() const;

  QThread* workerThread;
  QPointer<RemuxWorker> remuxWorker;
  std::unique_ptr<Ui::OBSRemux> form;
  const char* recFolder;
};
