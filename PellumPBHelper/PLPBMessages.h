// The pasteboard helper's messages on the messenger: the query handler
// (type 6), the answer handler (type 7) and their senders.
// Thread use: handlers run on the messenger's reader thread; senders from any
// thread; observers are called on the reader thread.
#pragma once

#include <QJsonObject>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "IClipboardSource.h"
#include "PLIPCMessager.h"
#include "PLPasteboardStore.h"

inline constexpr const char* kPLBackupPasteboardName = "pellum.backup.pb";
inline constexpr const char* kPLPasteboardUpdateNotification = "kPLPasteboardUpdateNotification";

class PLPBMessages {
 public:
  using Observer = std::function<void(const QJsonObject& object)>;

  PLPBMessages(std::shared_ptr<PLIPCMessager> messenger, IClipboardSource& clipboard, PLPasteboardStore& store);
  ~PLPBMessages();
  PLPBMessages(const PLPBMessages&) = delete;
  PLPBMessages& operator=(const PLPBMessages&) = delete;

  void install();
  void handleQueryPBWithArgs(const QJsonObject& args);
  void handleAnswerPBWithArgs(const QJsonObject& args);
  bool sendAnswerPBWithArgs(const QJsonObject& args);
  bool sendQueryPBWithArgs(const QJsonObject& args);

  // Observers of kPLPasteboardUpdateNotification.
  void addUpdateObserver(Observer observer);

 private:
  std::shared_ptr<PLIPCMessager> messenger_;
  IClipboardSource& clipboard_;
  PLPasteboardStore& store_;
  std::mutex observers_mutex_;
  std::vector<Observer> observers_;
};
