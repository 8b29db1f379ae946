#include "RemuxWorker.h"

#include <cmath>

#include "base/happens_before.h"

RemuxWorker::RemuxWorker() { os_event_init(&stopEvent, OS_EVENT_TYPE_MANUAL); }

RemuxWorker::~RemuxWorker() {
  remuxJob.reset();
  os_event_destroy(stopEvent);
}

void RemuxWorker::UpdateProgress(float percent) {
  if (std::fabs(percent - lastProgress) >= 0.1f) {
    emit updateProgress(percent);
    lastProgress = percent;
  }
}

bool RemuxWorker::ProgressCallback(void* data, float percent) {
  auto* worker = static_cast<RemuxWorker*>(data);
  worker->UpdateProgress(percent);
  return os_event_try(worker->stopEvent) == EAGAIN;
}

void RemuxWorker::remux() {
  std::shared_ptr<media_remux_job> job = remuxJob;
  const bool processed = job && media_remux_job_process(job.get(), ProgressCallback, this);
  const bool stopped = os_event_try(stopEvent) != EAGAIN;
  // The dialog releases the job when told it is done, and deletes this
  // worker once the thread has ended.
  base::HandOverPosted(this);
  emit remuxFinished(processed && !stopped);
}
