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

void OBSBasic::AddAvProfileSample(int kind, double milliseconds) {
  if (kind < 0 || kind >= static_cast<int>(avProfileStats.size())) return;
  AvProfileAccumulator& acc = avProfileStats[static_cast<size_t>(kind)];
  acc.sum += milliseconds;
  acc.count++;
  acc.average = acc.sum / double(acc.count);
}

void OBSBasic::UploadAvProfileNow() {
  const bool linkMic = switches::HasSwitch(switches::kLinkMic) && !switches::HasSwitch(switches::kDegrade);
  const QM_LiveMode mode = linkMic ? QM_LiveMode_LinkMic : QM_LiveMode_Live;
  SorviQMReporter* reporter = SorviQMReporter::Instance();
  const uint64_t now = os_gettime_ns();
  for (int kind : {kAvVideoEncode, kAvVideoGather, kAvAudioEncode, kAvAudioGather}) {
    AvProfileAccumulator& acc = avProfileStats[static_cast<size_t>(kind)];
    const auto average = static_cast<int64_t>(acc.average);
    if (average == 0) continue;
    acc.lastReport = now;
    switch (kind) {
      case kAvVideoEncode: reporter->CommitVideoEncodeConsume(mode, average); break;
      case kAvVideoGather: reporter->CommitVideoCaptureConsume(mode, average); break;
      case kAvAudioEncode: reporter->CommitAudioEncodeConsume(mode, average); break;
      default: reporter->CommitAudioCaptureConsume(mode, average); break;
    }
  }
}

void OBSBasic::ResetAVProfile() { avProfileStats.fill(AvProfileAccumulator{}); }
