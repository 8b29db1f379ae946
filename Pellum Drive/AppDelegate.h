// Life cycle of the drive helper: start-up, reconnecting when the main
// application's socket file is (re)created or on SIGUSR1, quitting with the
// main application, and the "activeFinderSync" registration run.
// Thread use: main thread only.
#pragma once

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <memory>

#include "PLAppLifecycle.h"
#include "PLDriveMessages.h"
#include "PLFSEventHandler.h"
#include "PLGioFileOpener.h"
#include "PLIPCMessagerClient.h"
#include "PLProcAppIdentity.h"
#include "PLProcOpenFileScanner.h"

inline constexpr const char* kPellumMainAppId = "com.orvane.PellumMac";

class AppDelegate : public QObject {
 public:
  explicit AppDelegate(QCoreApplication& app);
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // Returns false when the program is done already ("activeFinderSync").
  bool applicationDidFinishLaunching(const QStringList& arguments);
  void applicationDidBecomeActive();
  void anotherAppDidTerminate(const std::string& bundle_id);
  void applicationWillTerminate();
  void initLogger();
  static void activeFinderSync();

 private:
  void watchSocketFolder();
  void connectToNewSocket(int attempts_left);
  void installSignalHandler();

  QCoreApplication& app_;
  std::shared_ptr<PLIPCMessagerClient> client_;
  PLProcAppIdentity identity_;
  PLProcOpenFileScanner scanner_;
  PLGioFileOpener opener_;
  std::unique_ptr<PLDriveMessages> messages_;
  std::unique_ptr<PLFSEventHandler> events_;
  std::unique_ptr<PLAppLifecycle> lifecycle_;
  QFileSystemWatcher socket_watcher_;
  std::unique_ptr<QSocketNotifier> signal_notifier_;
  int signal_fd_ = -1;
};
