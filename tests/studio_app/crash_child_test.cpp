/*
 * Runs the crash child binary once for each mode and checks how it ends and what it logged. Each
 * case gets a fresh temp log file. A known tear-down crash should exit 0, and any other crash
 * should die by its own signal. Every log must hold a stack section whose main frame addr2line
 * resolved to crash_child_main.cpp and a line.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "studio_process.h"

namespace {

using namespace std::chrono_literals;

TEST(CrashChildTest, ExitByCaseAndStackInTheLog) {
  struct Case { const char* mode; int exit_code; int signal; const char* in_log; };
  const Case cases[] = {
      {"teardown-segv", 0, 0, "BeautifyFilterOutput_destory"},  // known tear-down: quietly 0
      {"teardown-abrt", 0, 0, "gliDestroyContext_release"},
      {"plain-segv", -1, SIGSEGV, "OrdinaryWork"},              // anything else: the signal ends it
      {"plain-bus", -1, SIGBUS, "handleSignalException signal:7"},
      {"terminate", -1, SIGABRT, "handleTerminate uncaught exception: boom in the UI"},
  };
  // The child is looked up under the build folder named by PELLUM_BUILD_DIR, which the test
  // expects to be set.
  const std::string exe = std::string(getenv("PELLUM_BUILD_DIR")) + "/bin/studio_crash_child";
  for (const Case& c : cases) {
    char tmpl[] = "/tmp/sorvi-crash-XXXXXX";
    int fd = mkstemp(tmpl);
    // Only the unique name is kept; the child opens the file itself for appending.
    close(fd);
    StudioProcess p(exe, {c.mode, tmpl}, {});
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Wait(120s)) << c.mode;
    // As the cases expect, a process ended by a signal reports exit code -1 with that signal, and
    // a normal exit reports signal 0.
    EXPECT_EQ(c.exit_code, p.exit_code()) << c.mode;
    EXPECT_EQ(c.signal, p.term_signal()) << c.mode;
    const std::string log = ReadFile(tmpl);
    EXPECT_NE(std::string::npos, log.find(c.in_log)) << c.mode << "\n" << log;
    EXPECT_NE(std::string::npos, log.find(":warning:Stack:")) << c.mode;
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(:warning:main\S* at .*crash_child_main\.cpp:\d+)")))
        << c.mode << ": resolved by addr2line\n" << log;
    unlink(tmpl);
  }
}

}  // namespace
