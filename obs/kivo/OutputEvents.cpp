#include "OutputEvents.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include <util/base.h>

#include "base/bind.h"
#include "base/task_pool.h"
#include "hostlink/IPCClientManager.h"
#include "hostlink/IpcNotifyMgr.h"
#include "hostlink/IpcRecords.h"
#include "hostlink/SorviQMReporter.h"

namespace output_events {
namespace {
// The process's CPU share (0-100 of the whole machine) since the previous
// call. The main window's libobs CPU tracker is read by the status bar on
// the UI thread and is not safe to query from another thread at once, so the
// frame-lag report keeps its own measure; the lock keeps it exact.
int ProcessCpuSinceLastCall() {
  static std::mutex mutex;
  static double lastCpu = 0, lastWall = 0;
  std::lock_guard<std::mutex> lock(mutex);
  timespec cpu{}, wall{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  clock_gettime(CLOCK_MONOTONIC, &wall);
  const double cpuNow = double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9;
  const double wallNow = double(wall.tv_sec) + double(wall.tv_nsec) / 1e9;
  const double cores = double(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  double usage = 0;
  if (lastWall > 0 && wallNow > lastWall) usage = (cpuNow - lastCpu) / (wallNow - lastWall) / cores * 100.0;
  lastCpu = cpuNow;
  lastWall = wallNow;
  return int(usage);
}

}  // namespace

void RtmpConnect(int retCode) {
  blog(LOG_INFO, "rtmp connect result: %d", retCode);
  task_pool::PostTask(base::Closure([retCode] { SorviQMReporter::Instance()->CommitRtmpConnectionResult(retCode); }));
  if (retCode == 0) {
    if (auto notify = IPCClientManager::instance()->GetNotifyMgr()) notify->NtfStreamSuccess();
  }
}

void FrameLag(int lagged, double percentage, double systemCpuUsage) {
  const int processCpu = ProcessCpuSinceLastCall();
  const int systemCpu = int(systemCpuUsage);
  blog(LOG_INFO, "frame lag: %d (%.1f%%), process cpu %d%%", lagged, percentage, processCpu);
  task_pool::PostTask(base::Closure([lagged, percentage, processCpu, systemCpu] {
    SorviQMReporter::Instance()->CommitFrameLag(lagged, percentage, processCpu, systemCpu);
  }));
}

void FrameDrop(int dropped, double percentage) {
  NtfFrameDrop drop;
  drop.drop_frame = dropped;
  drop.percentage = percentage;
  if (auto notify = IPCClientManager::instance()->GetNotifyMgr()) notify->NtfFrameDropInfo(drop);
}

}  // namespace output_events
