/*
 * Connects the messenger to the file table and the opener. install registers one handler per
 * message type, each capturing this, and the destructor clears the same types. An open request
 * opens the path with its default application, then records it as Editing with that application's
 * id. A restore request records each path the same way without opening it. Each sender serializes
 * its arguments to JSON and reports whether the messenger accepted the frame.
 */
#include "PLDriveMessages.h"

#include <QJsonArray>

#include "PLIPCJson.h"
#include "pllog/pllog.h"

namespace {
constexpr const char* kTag = "PL-IPC";
}

PLDriveMessages::PLDriveMessages(std::shared_ptr<PLIPCMessager> messenger, PLDFileStatus& table, IFileOpener& opener)
    : messenger_(std::move(messenger)), table_(table), opener_(opener) {}

PLDriveMessages::~PLDriveMessages() {
  // The same four types that install registers, so the reader thread stops calling into this
  // object once it is destroyed.
  for (uint32_t t : {PLIPCMessageOpenAndWatchFile, PLIPCMessageRestoreFiles, PLIPCMessageUploadFile,
                     PLIPCMessageUnLockFile})
    messenger_->setHandler(t, nullptr);
}

void PLDriveMessages::install() {
  messenger_->setHandler(PLIPCMessageOpenAndWatchFile,
                         [this](PLIPCMessager&, const QJsonObject& a) { handleOpenAndWatchFileWithArgs(a); });
  messenger_->setHandler(PLIPCMessageRestoreFiles,
                         [this](PLIPCMessager&, const QJsonObject& a) { handleRestoreFilesWithArgs(a); });
  messenger_->setHandler(PLIPCMessageUploadFile,
                         [this](PLIPCMessager&, const QJsonObject& a) { handleUploadFileWithArgs(a); });
  messenger_->setHandler(PLIPCMessageUnLockFile,
                         [this](PLIPCMessager&, const QJsonObject& a) { handleUnlockFilesWithArgs(a); });
}

void PLDriveMessages::handleOpenAndWatchFileWithArgs(const QJsonObject& args) {
  const std::string path = args.value(kPLFilePath).toString().toStdString();
  // A missing or non-string filePath reads as "", and the message is ignored.
  if (path.empty()) return;
  // Restored files are only recorded, never opened again.
  if (!args.value("isRestore").toBool()) {
    std::string error;
    // A failed or refused open is logged, and the file never enters the table.
    if (!opener_.openWithDefaultApp(path, &error)) {
      PLLogError(kTag, "Open %s failed: %s", path.c_str(), error.c_str());
      return;
    }
  }
  // An empty default application id is still recorded, as an empty bundle id.
  table_.updateFile(path, PLFileStatusEditing, opener_.defaultAppId(path));
}

void PLDriveMessages::handleRestoreFilesWithArgs(const QJsonObject& args) {
  PLLogInfo(kTag, "Handle restore %s", PLIPCToJsonString(args).constData());
  // Each element becomes a single-path request marked isRestore; a non-string element reads as ""
  // and is dropped by the empty check.
  for (const QJsonValue& v : args.value(kPLFilePaths).toArray())
    handleOpenAndWatchFileWithArgs(QJsonObject{{kPLFilePath, v.toString()}, {"isRestore", true}});
}

bool PLDriveMessages::send(const QJsonObject& args, uint32_t type) {
  // Any non-negative result, zero included, counts as written.
  return messenger_->sendMessage(PLIPCToJsonString(args), type) >= 0;
}

bool PLDriveMessages::sendOpenAndWatchFileWithArgs(const QJsonObject& args) {
  // Without a filePath nothing is sent and false is returned.
  if (args.value(kPLFilePath).toString().isEmpty()) return false;
  return send(args, PLIPCMessageOpenAndWatchFile);
}

bool PLDriveMessages::sendRestoreFilesWithArgs(const QJsonObject& args) {
  PLLogInfo(kTag, "Send restore  event! %s", PLIPCToJsonString(args).constData());
  return send(args, PLIPCMessageRestoreFiles);
}

bool PLDriveMessages::sendUploadFileWithArgs(const QJsonObject& args) {
  PLLogInfo(kTag, "Send upload event! %s", PLIPCToJsonString(args).constData());
  return send(args, PLIPCMessageUploadFile);
}

bool PLDriveMessages::sendUnlockFilesWithArgs(const QJsonObject& args) {
  PLLogInfo(kTag, "Send unlock event! %s", PLIPCToJsonString(args).constData());
  return send(args, PLIPCMessageUnLockFile);
}
