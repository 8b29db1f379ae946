#include "AppDelegate.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "envvalue/env_value.h"
#include "pllog/pllog.h"

namespace {
constexpr const char* kPellumMainAppId = "com.orvane.PellumMac";

// Test time scale, read once; a value outside [0.001, 100] keeps real time,
// with a log line.
std::chrono::milliseconds RescanInterval() {
  static const double scale = [] {
    std::string refused;
    const auto v = pellum::ReadEnvDecimal("PELLUM_PBHELPER_TIME_SCALE", 0.001, 100.0, &refused);
    if (!refused.empty()) PLLogWarn("PL-UTIL", "%s", refused.c_str());
    return v ? *v : 1.0;
  }();
  return std::chrono::milliseconds(int(3000 * scale));
}
}  // namespace

AppDelegate::AppDelegate(QGuiApplication& app) : app_(app) {}

AppDelegate::~AppDelegate() {
  applicationWillTerminate();
  if (signal_fd_ >= 0) close(signal_fd_);
}

void AppDelegate::applicationDidFinishLaunching() {
  clipboard_ = std::make_unique<PLQtClipboardSource>();
  client_ = PLIPCMessagerClient::clientForPBHelper();
  messages_ = std::make_unique<PLPBMessages>(client_, *clipboard_, store_);
  messages_->install();
  client_->setAppLoginStatusReady(true);
  client_->connect();

  lifecycle_ = std::make_unique<PLAppLifecycle>(
      identity_, kPellumMainAppId, [this](const std::string& id) { anotherAppDidTerminate(id); }, RescanInterval());
  lifecycle_->start();

  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  signal_fd_ = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signal_fd_ >= 0) {
    signal_notifier_ = std::make_unique<QSocketNotifier>(signal_fd_, QSocketNotifier::Read);
    connect(signal_notifier_.get(), &QSocketNotifier::activated, this, [this] { app_.quit(); });
  }
}

void AppDelegate::anotherAppDidTerminate(const std::string& bundle_id) {
  if (bundle_id != kPellumMainAppId) return;
  PLLogError("PL-IPC", "Pellum Main App quit!");
  app_.quit();
}

// The event loop has ended: a query waiting for the clipboard is let go
// first, then the readers end, and only then do the objects they use go.
void AppDelegate::applicationWillTerminate() {
  if (lifecycle_) lifecycle_->stop();
  if (clipboard_) clipboard_->close();
  if (client_) client_->stop();
  messages_.reset();
  // The copy may hold secrets: it does not outlive the helper.
  store_.clear();
}
