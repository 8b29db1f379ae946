// The drive helper's messages on the messenger: handlers of types 2-5 and
// the senders of types 2-5.
// Thread use: handlers run on the messenger's reader thread; senders from any
// thread.
#pragma once

#include <QJsonObject>
#include <memory>

#include "IFileOpener.h"
#include "PLDFileStatus.h"
#include "PLIPCMessager.h"

inline constexpr const char* kPLFilePath = "filePath";
inline constexpr const char* kPLFilePaths = "filePathArray";

class PLDriveMessages {
 public:
  PLDriveMessages(std::shared_ptr<PLIPCMessager> messenger, PLDFileStatus& table, IFileOpener& opener);
  ~PLDriveMessages();
  PLDriveMessages(const PLDriveMessages&) = delete;
  PLDriveMessages& operator=(const PLDriveMessages&) = delete;

  // Registers the handlers of types 2-5 with the messenger.
  void install();

  void handleOpenAndWatchFileWithArgs(const QJsonObject& args);
  void handleRestoreFilesWithArgs(const QJsonObject& args);
  void handleUploadFileWithArgs(const QJsonObject&) {}
  void handleUnlockFilesWithArgs(const QJsonObject&) {}

  // Each returns whether the frame was written.
  bool sendOpenAndWatchFileWithArgs(const QJsonObject& args);
  bool sendRestoreFilesWithArgs(const QJsonObject& args);
  bool sendUploadFileWithArgs(const QJsonObject& args);
  bool sendUnlockFilesWithArgs(const QJsonObject& args);

 private:
  bool send(const QJsonObject& args, uint32_t type);

  std::shared_ptr<PLIPCMessager> messenger_;
  PLDFileStatus& table_;
  IFileOpener& opener_;
};
