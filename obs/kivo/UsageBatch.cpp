/*
 * Collects usage records and hands them to the host's notify manager; the repeating timer is
 * created lazily by the first Append.
 */
#include "UsageBatch.h"

#include "hostlink/IPCClientManager.h"
#include "hostlink/IpcNotifyMgr.h"

void UsageBatch::Append(const NtfQMUploadReq& req) {
  if (!timer_) {
    timer_ = new QTimer(owner_);
    QObject::connect(timer_.data(), &QTimer::timeout, owner_, [tick = onTick_] { tick(); });
    timer_->start(kIntervalMs);
  }
  records_.push_back(req);
}

void UsageBatch::Flush(bool waitForSend) {
  if (records_.empty()) return;
  NtfQMUploadCache cache;
  // The batch is emptied here, before the manager check, so a flush that finds no manager drops
  // the records.
  cache.reqs.swap(records_);
  auto notify = IPCClientManager::instance()->GetNotifyMgr();
  if (!notify) return;
  if (waitForSend)
    notify->ReqUploadQMsSync(cache);
  else
    notify->ReqUploadQMs(cache);
}
