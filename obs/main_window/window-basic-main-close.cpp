// What the close path sends to the host before the window goes: the batched
// usage events and the capture and encode latency averages. Every send here
// is bounded by the host link's send time-out, so a host that stopped reading
// delays the close by at most that time.
#include <QTimer>

#include <util/platform.h>

#include "hostlink/IPCClientManager.h"
#include "hostlink/IpcNotifyMgr.h"
#include "hostlink/SorviQMReporter.h"
#include "obs/base/switches.h"
#include "window-basic-main.h"

namespace {
constexpr int kUsageUploadIntervalMs = 30000;
}  // namespace

void OBSBasic::QueueUsageEvent(const NtfQMUploadReq& req) {
  usageEventBatch.push_back(req);
  if (!usageUploadTimer) {
    usageUploadTimer = new QTimer(this);
    connect(usageUploadTimer.data(), &QTimer::timeout, this, &OBSBasic::DoUpdoadQM);
    usageUploadTimer->start(kUsageUploadIntervalMs);
  }
}

void OBSBasic::DoUpdoadQM() {
  if (usageEventBatch.empty()) return;
  NtfQMUploadCache cache;
  cache.reqs.swap(usageEventBatch);
  if (auto notify = IPCClientManager::instance()->GetNotifyMgr()) notify->ReqUploadQMsSync(cache);
}

// The close path hands over the averages of the current period of the
// capture and encode timings the media-library callbacks collect.
void OBSBasic::UploadAvProfileNow() {
  const bool linkMic = switches::HasSwitch(switches::kLinkMic) && !switches::HasSwitch(switches::kDegrade);
  const QM_LiveMode mode = linkMic ? QM_LiveMode_LinkMic : QM_LiveMode_Live;
  SorviQMReporter* reporter = SorviQMReporter::Instance();
  if (const int64_t average = videoEncodeLatency.Current()) reporter->CommitVideoEncodeConsume(mode, average);
  if (const int64_t average = videoGatherLatency.Current()) reporter->CommitVideoCaptureConsume(mode, average);
  if (const int64_t average = audioEncodeLatency.Current()) reporter->CommitAudioEncodeConsume(mode, average);
  if (const int64_t average = audioGatherLatency.Current()) reporter->CommitAudioCaptureConsume(mode, average);
}

void OBSBasic::ResetAVProfile() {
  videoGatherLatency.Reset();
  audioGatherLatency.Reset();
  videoEncodeLatency.Reset();
  audioEncodeLatency.Reset();
}
