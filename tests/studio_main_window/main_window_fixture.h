// The built studio under a test's own X server, in a fresh home folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "log-handler.h"
#include "studio_process.h"
#include "support/daily_logs.h"
#include "support/test_limits.h"

namespace mw_test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where the studio binary is looked up: the PELLUM_BUILD_DIR environment variable, or the current
// directory when it is unset.
inline 
std::string BuildDir() {
  const char* dir = getenv("PELLUM_BUILD_DIR");
  return dir ? dir : ".";
}

// Runs a command through the shell and returns everything it printed, read in chunks of at most
// 255 bytes; returns empty text if the pipe cannot open, and ignores the exit status.
inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[256];
  while (fgets(buf, sizeof(buf), pipe)) out += buf;
  pclose(pipe);
  return out;
}

// Overlapping hits count, since each search resumes one past the last hit: "aaa" holds "aa" twice.
inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class MainWindowTest : public ::testing::Test {
 protected:
  // One limit for each whole test (below CTest's 300 s at the same scale):
  // each step waits for its effect for what is left of it.
  pellum::test::Deadline limit_{std::chrono::seconds(240)};
  void SetUp() override {
    char tmpl[] = "/tmp/sorvi-mw-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so each test gets its own home folder, which TearDown
    // removes whole.
    home_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(home_); }

  std::unique_ptr<StudioProcess> Start(const std::string& actions, std::vector<std::string> extra = {},
                                       std::map<std::string, std::string> extraEnv = {}) {
    std::vector<std::string> args{"--type=live", "--stand-alone", "--live-mode=2"};
    args.insert(args.end(), extra.begin(), extra.end());
    // HOME and the config folder point into the fresh home, so logs, profiles and saved
    // collections never carry over between tests.
    std::map<std::string, std::string> env{
        {"HOME", home_},
        {"XDG_CONFIG_HOME", home_ + "/.config"},
        {"LIBGL_ALWAYS_SOFTWARE", "1"},
        {"QT_QPA_PLATFORM", "xcb"},
        {"SORVI_TEST_ACTIONS", actions},
    };
    // insert keeps keys already present, so extraEnv can add variables but cannot override these.
    env.insert(extraEnv.begin(), extraEnv.end());
    auto p = std::make_unique<StudioProcess>(BuildDir() + "/bin/sorvi", args, env);
    // The lambda captures this, so the returned process must not outlive the fixture.
    p->SetLogReader([this] { return Log(); });
    EXPECT_TRUE(p->Start());
    return p;
  }
  std::string Brisko() const { return home_ + "/.config/brisko"; }
  std::string Log() const { return pellum::test::ReadDailyLogs(Brisko() + "/logs"); }
  void WriteProfile(const std::string& text) {
    fs::path dir = fs::path(Brisko()) / "basic" / "profiles" / "未命名";
    fs::create_directories(dir);
    // Writes basic.ini into the profile folder, replacing any earlier one.
    std::ofstream(dir / "basic.ini") << text;
  }

  std::string home_;
};

}  // namespace mw_test
