// The built `sorvi` in tools mode, under this test's own X server, with the
// host's one-way server played by the fake: the export, its usage event and
// the failure dialogs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "FakeOneWayHost.h"
#include "KJTransientRootProxy.h"
#include "RpcClientManager.h"
#include "ToolsTestUtil.h"
#include "log-handler.h"
#include "studio_process.h"
#include "support/daily_logs.h"
#include "support/test_limits.h"

namespace {
using namespace tools_test;
using namespace std::chrono_literals;

// Each test gets its own temporary home with a private runtime directory under it, plus a fake
// one-way host listening on the socket path for kOneWayServerName; Start runs the program inside
// that home, and Log reads the daily logs it writes there.
class StudioExportTest : public ::testing::Test {
 protected:
  // One limit for each whole test (below CTest's 300 s at the same scale):
  // each step waits for its effect for what is left of it.
  pellum::test::Deadline limit_{std::chrono::seconds(240)};
  void SetUp() override {
    home_ = MakeTempDir("studio-home");
    runtime_ = home_ + "/run";
    mkdir(runtime_.c_str(), 0700);
    // With PELLUM_BUILD_DIR unset, the program is looked for at ./bin/sorvi relative to the
    // working directory.
    const char* build = getenv("PELLUM_BUILD_DIR");
    exe_ = std::string(build ? build : ".") + "/bin/sorvi";
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    socket_ = KJTransientRootProxy::SocketPathForName(kOneWayServerName);
    // If the fake host cannot listen, the test stops here, because every test waits for frames
    // from it.
    ASSERT_TRUE(host_.Start(socket_));
  }
  // The host is stopped before the home is deleted, and deleting the home also removes the runtime
  // directory, the logs and every input and output file.
  void TearDown() override {
    host_.Stop();
    RemoveTree(home_);
  }

  // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions that
  // return void; the process is returned even when it failed to start. The child gets this test's
  // HOME, config and runtime directories, software GL and the xcb Qt platform.
  std::unique_ptr<StudioProcess> Start(const std::string& src, const std::string& target) {
    auto p = std::make_unique<StudioProcess>(
        exe_,
        std::vector<std::string>{"--type=tools", "--export-mp4", "--export-mp4-src=" + src,
                                 "--export-mp4-target=" + target},
        std::map<std::string, std::string>{{"HOME", home_},
                                           {"XDG_CONFIG_HOME", home_ + "/.config"},
                                           {"XDG_RUNTIME_DIR", runtime_},
                                           {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                           {"QT_QPA_PLATFORM", "xcb"}});
    EXPECT_TRUE(p->Start());
    return p;
  }
  std::string Log() const {
    return pellum::test::ReadDailyLogs(home_ + "/.config/brisko/logs");
  }

  std::string home_, runtime_, exe_, socket_;
  pellum::test::FakeOneWayHost host_;
};

// The 10 s clip has H.264 video and AAC audio, and its name contains a space; the switches carry
// the space as %20, and the log must show the decoded path.
TEST_F(StudioExportTest, ExportsTheFlvAndReportsTheResultOneWay) {
  const std::string src = home_ + "/in put.flv";
  ASSERT_EQ(0, Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30 -f lavfi -i "
                   "sine=sample_rate=44100 -t 10 -c:v libx264 -preset ultrafast -g 30 -c:a aac " + ShellQuote(src)));
  const std::string target = home_ + "/out file.mp4";
  // Switch values arrive percent-encoded.
  auto p = Start(home_ + "/in%20put.flv", home_ + "/out%20file.mp4");
  // The wait is bounded by what is left of the 240 s limit, and on timeout the log is printed.
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());

  EXPECT_NE(std::string::npos, FormatName(target).find("mp4"));
  auto codecs = CodecNames(target);
  std::sort(codecs.begin(), codecs.end());
  EXPECT_EQ((std::vector<std::string>{"aac", "h264"}), codecs);
  EXPECT_NEAR(10.0, FormatDuration(target), 0.1);
  EXPECT_TRUE(HasMoov(target));
  const auto dts = PacketDts(target, "v:0");
  // Video decode timestamps must strictly increase from packet to packet.
  for (size_t i = 1; i < dts.size(); ++i) ASSERT_LT(dts[i - 1], dts[i]);

  ASSERT_TRUE(host_.WaitForFrames(1, limit_.Left()));
  const auto frames = host_.Frames();
  ASSERT_EQ(1u, frames.size());
  EXPECT_EQ(510u, frames[0].command);
  EXPECT_NE(std::string::npos, frames[0].payload.find("export_mp4"));
  // The double backslash in the literal matches a quote that is itself escaped in the payload,
  // i.e. retcode\":0.
  EXPECT_NE(std::string::npos, frames[0].payload.find("retcode\\\":0")) << frames[0].payload;
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("start export with src: " + src)) << log;
  EXPECT_NE(std::string::npos, log.find("ExportFinish"));
}

// Each case expects a dialog, a log line, one new frame to the host carrying the case's retcode,
// and no target file. A missing input gives 1; an output folder that does not exist gives 7.
TEST_F(StudioExportTest, FailuresShowTheirDialogs) {
  struct Case { std::string src, target, log_line, window; int retcode; };
  const std::string good = home_ + "/good.flv";
  ASSERT_EQ(0, Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=15 -t 2 -c:v libx264 -preset "
                   "ultrafast " + ShellQuote(good)));
  const Case cases[] = {
      // The download-error notice (its window title is "Dialog").
      {home_ + "/missing.flv", home_ + "/a.mp4", "Could not open input file.", "\"Dialog\"", 1},
      // The failure box titled with "Sorvi.MsgTip".
      {good, home_ + "/no/folder/b.mp4", "Could not open output URL", "\"提示\"", 7},
  };
  for (const Case& c : cases) {
    // The host keeps frames across cases, so the count taken before the case is the baseline for
    // the single new frame.
    const size_t before = host_.Frames().size();
    auto p = Start(c.src, c.target);
    EXPECT_TRUE(WaitUntil([&] { return WindowTree().find(c.window) != std::string::npos; }, limit_.Left()))
        << c.src << "\n" << WindowTree();
    EXPECT_TRUE(WaitUntil([&] { return Log().find(c.log_line) != std::string::npos; }, limit_.Left())) << Log();
    EXPECT_TRUE(host_.WaitForFrames(before + 1, limit_.Left()));
    const auto frames = host_.Frames();
    ASSERT_EQ(before + 1, frames.size());
    EXPECT_NE(std::string::npos, frames.back().payload.find("retcode\\\":" + std::to_string(c.retcode)));
    EXPECT_TRUE(WindowTree().find("\"导出 MP4\"") != std::string::npos);  // the window stays open
    // After a failure the program stays open and must be ended by SIGTERM, after which it is still
    // expected to exit with 0.
    p->Signal(SIGTERM);
    ASSERT_TRUE(p->Wait(limit_.Left()));
    EXPECT_EQ(0, p->exit_code());
    EXPECT_FALSE(FileExists(c.target));
  }
}

}  // namespace
