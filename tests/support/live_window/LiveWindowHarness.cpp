#include "LiveWindowHarness.h"
#include "TCPClientManager.h"
#include "support/test_limits.h"
#include "support/studio_driver/fake_device_switch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <util/config-file.h>
#include <util/profiler.h>

#include "OBSApp.h"
#include "OBSTranslator.h"
#include "hostlink/IpcNotifyMgr.h"
#include "envvalue/env_value.h"
#include "obs/base/task_pool.h"
#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/message_loop.h"
#include "obs/base/switches.h"
#include "support/keep_mapped.h"
#include "support/skip_rules.h"
#include "support/test_loop.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

void InstallBasicMainWindow();


SORVI_HOLD_FAKE_DEVICE_SWITCH();

namespace pellum::live_test {
namespace {
namespace fs = std::filesystem;

OBSApp* g_app = nullptr;
QPointer<OBSBasic>* g_window = nullptr;
pellum::test::FakeHost* g_host = nullptr;
std::string g_root;

#ifdef PELLUM_SANITIZER_BUILD
// libobs unloads its modules (and the GL driver) at shutdown, before the
// exit-time leak scan: what they allocated would show as unnamed frames. Every
// object loaded so far stays mapped instead.
void KeepLoadedModulesMapped() {
  pellum::test::KeepLoadedObjectsMapped([](const std::string&) { return true; });
}
#endif

std::string ExeDir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  return fs::path(path).parent_path().string();
}

// A build tree for a test whose locale lacks one text (the switch set's
// environment names it in LIVE_HARNESS_LOCALE_WITHOUT): bin/ is the working
// folder, plugins and data link to the build's, and the locale files are
// copies without that key. Returns the new bin folder.
std::string TreeWithoutText(const fs::path& built_bin, const std::string& key) {
  const fs::path built = built_bin.parent_path();
  const fs::path tree = fs::path(g_root) / "tree";
  fs::create_directories(tree / "bin");
  fs::create_directories(tree / "data" / "studio" / "locale");
  fs::create_directory_symlink(built / "plugins", tree / "plugins");
  fs::create_directory_symlink(built / "data" / "plugins", tree / "data" / "plugins");
  for (const auto& entry : fs::directory_iterator(built / "data" / "studio"))
    if (entry.path().filename() != "locale")
      fs::create_symlink(entry.path(), tree / "data" / "studio" / entry.path().filename());
  for (const auto& entry : fs::directory_iterator(built / "data" / "studio" / "locale")) {
    std::ifstream in(entry.path());
    std::ofstream out(tree / "data" / "studio" / "locale" / entry.path().filename());
    for (std::string line; std::getline(in, line);)
      if (line.rfind(key + "=", 0) != 0) out << line << '\n';
  }
  return (tree / "bin").string();
}
}  // namespace

OBSApp* App() { return g_app; }
OBSBasic* Window() { return g_window ? g_window->data() : nullptr; }
Ui_OBSBasic* Form() { return Window() ? Window()->Form() : nullptr; }
pellum::test::FakeHost& Host() { return *g_host; }
const std::string& Root() { return g_root; }
bool Has(const char* name) { return switches::HasSwitch(name); }
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return pellum::test::RunLoopUntil(done, pellum::test::Scaled(timeout));
}

}  // namespace pellum::live_test

// LIVE_HARNESS_GLOBAL_BOOL="Section/Key=0;Section/Key=1": booleans of
// global.ini set before the main window exists (a first-use guide or tip a
// test run does not want).
static void SeedGlobalBools(OBSApp& app) {
  const char* list = getenv("LIVE_HARNESS_GLOBAL_BOOL");
  if (!list) return;
  std::string rest = list;
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string item = rest.substr(0, end);
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    const size_t slash = item.find('/');
    const size_t eq = item.find('=');
    if (slash == std::string::npos || eq == std::string::npos || eq < slash) continue;
    config_set_bool(app.GlobalConfig(), item.substr(0, slash).c_str(), item.substr(slash + 1, eq - slash - 1).c_str(),
                    item.substr(eq + 1) == "1");
  }
}

int main(int argc, char** argv) {
  using namespace pellum::live_test;
  namespace fs = std::filesystem;
  testing::InitGoogleTest(&argc, argv);
  pellum::test::InstallSkipRules();

  // LIVE_HARNESS_HOME names a home kept after the run, so that a later test
  // process starts with what this one saved; otherwise a fresh one is made
  // and removed at the end.
  const char* keptHome = getenv("LIVE_HARNESS_HOME");
  const bool keepHome = keptHome && *keptHome;
  char tmpl[] = "/tmp/sorvi-live-XXXXXX";
  if (keepHome) {
    g_root = keptHome;
    fs::create_directories(g_root);
  } else {
    g_root = mkdtemp(tmpl);
  }
  setenv("HOME", g_root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_root + "/.config").c_str(), 1);
  setenv("SORVI_FAKE_DEVICES", "1", 0);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);

  // The worker pool's delays at the test's scale (SORVI_TASK_POOL_TIME_SCALE).
  std::string refused;
  if (const auto scale = pellum::ReadEnvDecimal("SORVI_TASK_POOL_TIME_SCALE", 0.001, 100.0, &refused))
    task_pool::SetTimeScaleForTesting(*scale);
  else if (!refused.empty())
    std::fprintf(stderr, "%s\n", refused.c_str());

  base::AtExitManager atExit;
  CommandLine::Init(argc, argv);
  base::InitUIMessageLoop();
  // The data folder is found beside bin/, as for the built studio.
  fs::current_path(ExeDir());
  if (const char* key = getenv("LIVE_HARNESS_LOCALE_WITHOUT"); key && *key)
    fs::current_path(TreeWithoutText(ExeDir(), key));

  pellum::test::FakeHost host;
  if (!host.Start(0)) {
    fprintf(stderr, "live harness: the fake host could not listen\n");
    return 2;
  }
  g_host = &host;
  TCPClientManager::SetDefaultPortsForTesting({host.port()});

#ifdef SORVI_LIVE_BUILD
  // What the live-only program's entry does before its application object.
  OBSApp::SetLiveOnlyProgram("1.0.0-live (linux)");
  IpcNotifyMgr::SetConferenceCommandsClaimed(false);
#endif
  InstallBasicMainWindow();
  profiler_name_store_t* store = profiler_name_store_create();
  int ret = 1;
  {
    OBSApp app(argc, argv, store);
    g_app = &app;
    // LIVE_HARNESS_TRANSLATOR=1: the application's translator, installed as
    // the program installs it (after the locale, before the main window), so
    // that the forms show their texts; without it they show their keys.
    std::unique_ptr<OBSTranslator> translator;
    try {
      app.AppInit();
      if (const char* on = getenv("LIVE_HARNESS_TRANSLATOR"); on && std::string(on) == "1") {
        translator = std::make_unique<OBSTranslator>();
        app.installTranslator(translator.get());
      }
      SeedGlobalBools(app);
      if (!app.OBSInit()) {
        fprintf(stderr, "live harness: libobs did not start\n");
        return 2;
      }
    } catch (const char* error) {
      fprintf(stderr, "live harness: start-up failed: %s\n", error);
      return 2;
    }
#ifdef PELLUM_SANITIZER_BUILD
    KeepLoadedModulesMapped();
#endif
    QPointer<OBSBasic> window(qobject_cast<OBSBasic*>(app.GetMainWindow()));
    g_window = &window;
    // Start-up work the window posted to itself runs before the first test.
    pellum::test::RunLoopFor(std::chrono::milliseconds(0));
    ret = RUN_ALL_TESTS();
    g_window = nullptr;
    g_app = nullptr;
  }
  profiler_name_store_free(store);
  host.Stop();
  g_host = nullptr;
  std::error_code ec;
  if (!keepHome) fs::remove_all(g_root, ec);
  return pellum::test::StatusAfterSkipRules(ret);
}
