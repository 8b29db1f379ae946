// The batch of usage records (the communication library's among them) that
// the main window sends to the host as one command 510 every 30 s. The batch
// timer comes into being with the first record, as a child of the owner, and
// is never stopped.
// Thread: UI thread only (records from other threads reach Append through a
// UI task, IpcNotifyMgr::ReqQMUpload).
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

#include "hostlink/IpcRecords.h"

class UsageBatch {
 public:
  static constexpr int kIntervalMs = 30000;

  // `onTick` runs on every tick of the batch timer (the owner's flush).
  UsageBatch(QObject* owner, std::function<void()> onTick) : owner_(owner), onTick_(std::move(onTick)) {}
  UsageBatch(const UsageBatch&) = delete;
  UsageBatch& operator=(const UsageBatch&) = delete;

  void Append(const NtfQMUploadReq& req);
  // Sends the batch as one 510 and empties it; nothing when it is empty.
  // The timer's flush posts; only the close path waits for the send (bounded
  // by the host link's send time-out).
  void Flush(bool waitForSend);

  const std::vector<NtfQMUploadReq>& records() const { return records_; }
  QTimer* timer() const { return timer_.data(); }

 private:
  QObject* owner_;
  std::function<void()> onTick_;
  QPointer<QTimer> timer_;
  std::vector<NtfQMUploadReq> records_;
};
