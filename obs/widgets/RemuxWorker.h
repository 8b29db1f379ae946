// Runs one libobs remux job. Lives on the remux dialog's worker thread:
// remux() and the progress callback run there; the dialog (UI thread) sets
// the job while none runs, releases it after remuxFinished, and may signal
// stopEvent at any time.
#pragma once

#include <QObject>

#include <media-io/media-remux.h>
#include <util/threading.h>

#include <memory>

class RemuxWorker : public QObject {
  Q_OBJECT

 public:
  RemuxWorker();
  ~RemuxWorker() override;

  RemuxWorker(const RemuxWorker&) = delete;
  RemuxWorker& operator=(const RemuxWorker&) = delete;

  void UpdateProgress(float percent);

  std::shared_ptr<media_remux_job> remuxJob;
  os_event_t* stopEvent = nullptr;
  float lastProgress = 0.0f;

 signals:
  void updateProgress(float percent);
  void remuxFinished(bool success);

 public slots:
  void remux();

 private:
  static bool ProgressCallback(void* data, float percent);
};
