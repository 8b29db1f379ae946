// Life cycle of the pasteboard helper: connect once, serve queries, quit
// with the main application and remove the backup pasteboard on the way out.
// Thread use: main (GUI) thread only.
#pragma once

#include <QGuiApplication>
#include <QObject>
#include <QSocketNotifier>
#include <memory>

#include "PLAppLifecycle.h"
#include "PLIPCMessagerClient.h"
#include "PLPBMessages.h"
#include "PLPasteboardStore.h"
#include "PLProcAppIdentity.h"
#include "PLQtClipboardSource.h"

class AppDelegate : public QObject {
 public:
  explicit AppDelegate(QGuiApplication& app);
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  void applicationDidFinishLaunching();
  void anotherAppDidTerminate(const std::string& bundle_id);
  void applicationWillTerminate();

 private:
  QGuiApplication& app_;
  std::shared_ptr<PLIPCMessagerClient> client_;
  PLProcAppIdentity identity_;
  std::unique_ptr<PLQtClipboardSource> clipboard_;
  PLPasteboardStore store_{kPLBackupPasteboardName};
  std::unique_ptr<PLPBMessages> messages_;
  std::unique_ptr<PLAppLifecycle> lifecycle_;
  std::unique_ptr<QSocketNotifier> signal_notifier_;
  int signal_fd_ = -1;
};
