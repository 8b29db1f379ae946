#include "AppDelegate.h"

#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include "PLNautilusRegistration.h"
#include "PLQtRepeatingTimer.h"
#include "PLSocketFileIdentity.h"
#include "envvalue/env_value.h"
#include "pllog/pllog.h"

namespace {

// Test time scale for the 3-s check and the 10-s count-down (1 = real time).
// Read once; a value outside [0.001, 100] keeps real time (0-ms timers or
// an overflowing interval otherwise), with a log line.
double TimeScale() {
  static const double scale = [] {
    std::string refused;
    const auto v = pellum::ReadEnvDecimal("PELLUM_DRIVE_TIME_SCALE", 0.001, 100.0, &refused);
    if (!refused.empty()) PLLogWarn("PL-UTIL", "%s", refused.c_str());
    return v ? *v : 1.0;
  }();
  return scale;
}

std::chrono::milliseconds Scaled(int ms) { return std::chrono::milliseconds(int(ms * TimeScale())); }

std::string Dirname(const std::string& p) {
  auto slash = p.find_last_of('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

AppDelegate::AppDelegate(QCoreApplication& app) : app_(app) {}

AppDelegate::~AppDelegate() {
  applicationWillTerminate();
  if (signal_fd_ >= 0) close(signal_fd_);
}

void AppDelegate::initLogger() {
  const std::string folder = PLUserDataHome() + "/PellumMac/log/drive";
  log_init(folder.c_str(), 1, 0);
}

bool AppDelegate::applicationDidFinishLaunching(const QStringList& arguments) {
  if (arguments.contains("activeFinderSync")) {
    activeFinderSync();
    return false;
  }
  initLogger();

  PLDFileStatus& table = PLDFileStatus::sharedInstance();
  table.setCountdown(std::make_unique<PLQtRepeatingTimer>(), [this] { app_.quit(); }, Scaled(10000));

  client_ = PLIPCMessagerClient::clientForVoreDrive();
  messages_ = std::make_unique<PLDriveMessages>(client_, table, opener_);
  messages_->install();
  client_->setAppLoginStatusReady(true);
  // Watch first: a socket file made between a failed connect and the
  // watch's start would never be noticed.
  watchSocketFolder();
  client_->connect();

  lifecycle_ = std::make_unique<PLAppLifecycle>(
      identity_, kPellumMainAppId, [this](const std::string& id) { anotherAppDidTerminate(id); }, Scaled(3000));
  lifecycle_->start();

  events_ = std::make_unique<PLFSEventHandler>(
      table, scanner_, identity_,
      [this](const std::vector<std::string>& paths) {
        QJsonArray array;
        for (auto& p : paths) array.append(QString::fromStdString(p));
        return messages_->sendUnlockFilesWithArgs(QJsonObject{{kPLFilePaths, array}});
      },
      [this](const std::string& path) {
        messages_->sendUploadFileWithArgs(QJsonObject{{kPLFilePath, QString::fromStdString(path)}});
      });
  events_->startingWatchEditingFiles(Scaled(3000));

  installSignalHandler();
  return true;
}

// A daemon never becomes the active application: a (re)created socket file
// or SIGUSR1 stands for it.
void AppDelegate::applicationDidBecomeActive() {
  if (client_) client_->connect();
}

void AppDelegate::watchSocketFolder() {
  const std::string folder = Dirname(client_->socketPath());
  socket_watcher_.addPath(QString::fromStdString(folder));
  connect(&socket_watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { connectToNewSocket(4); });
}

// The socket file appears at bind(), a moment before the main application
// listens: a refused connect is tried again shortly.
void AppDelegate::connectToNewSocket(int attempts_left) {
  const std::string path = client_->socketPath();
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return;
  if (client_->connect() || attempts_left <= 1) return;
  QTimer::singleShot(250, this, [this, attempts_left] { connectToNewSocket(attempts_left - 1); });
}

void AppDelegate::installSignalHandler() {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGUSR1);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  signal_fd_ = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signal_fd_ < 0) return;
  signal_notifier_ = std::make_unique<QSocketNotifier>(signal_fd_, QSocketNotifier::Read);
  connect(signal_notifier_.get(), &QSocketNotifier::activated, this, [this] {
    struct signalfd_siginfo si;
    while (read(signal_fd_, &si, sizeof si) == ssize_t(sizeof si)) {
      if (si.ssi_signo == SIGUSR1) applicationDidBecomeActive();
      if (si.ssi_signo == SIGTERM || si.ssi_signo == SIGINT) app_.quit();
    }
  });
}

void AppDelegate::anotherAppDidTerminate(const std::string& bundle_id) {
  if (bundle_id != kPellumMainAppId) return;
  PLLogError("PL-IPC", "Pellum Main App quit!");
  app_.quit();
}

// The readers end before the objects their handlers use (the file table,
// the opener, the messages) go away.
void AppDelegate::applicationWillTerminate() {
  if (lifecycle_) lifecycle_->stop();
  if (client_) client_->stop();
}

// Nautilus loads the modules of its extension folder when it starts: the
// module carried with this helper is placed there (when the package has not
// done so), and a running Nautilus is left alone, since quitting it would
// close every window of the user. It loads the module at its next start; only
// a Nautilus without any window is asked to quit so that start comes sooner.
void AppDelegate::activeFinderSync() {
  const std::string module = "libPLSyncStatus.so";
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string here = n > 0 ? Dirname(std::string(exe, size_t(n))) : ".";
  const std::string extension_dir = PELLUM_NAUTILUS_EXTENSION_DIR;
  const std::string installed = extension_dir + "/" + module;
  std::string error;
  if (!PLInstallNautilusModule(here + "/../lib/nautilus/extensions-4/" + module, extension_dir, &error)) {
    PLLogError("PL-UTIL", "PLSyncStatus is not installed in %s: %s", extension_dir.c_str(), error.c_str());
    return;
  }
  PLLogInfo("PL-UTIL", "PLSyncStatus is installed at %s", installed.c_str());

  const PLNautilusState nautilus = PLQueryNautilus(installed);
  if (!nautilus.running) {
    PLLogInfo("PL-UTIL", "Nautilus is not running: it loads PLSyncStatus when it starts");
  } else if (nautilus.moduleLoaded) {
    PLLogInfo("PL-UTIL", "Nautilus (pid %d) has PLSyncStatus loaded", int(nautilus.pid));
  } else if (nautilus.windows != 0) {
    PLLogInfo("PL-UTIL",
              "Nautilus (pid %d) has %d window(s) open: left running, it loads PLSyncStatus at its next start",
              int(nautilus.pid), nautilus.windows);
  } else {
    PLLogInfo("PL-UTIL", "Nautilus (pid %d) has no window open: asking it to quit so that it loads PLSyncStatus",
              int(nautilus.pid));
    if (!PLQuitNautilus(int(Scaled(5000).count())))
      PLLogWarn("PL-UTIL", "Nautilus did not take the quit request");
  }
}
