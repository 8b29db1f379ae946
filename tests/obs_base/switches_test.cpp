/*
 * Tests the switches helpers over the process CommandLine. Switch values are returned as raw text
 * and absent switches read as false and empty. Switches added with AppendSwitch are seen by later
 * readers, including readers on other threads, and LiveType reads "live-type" as one integer. The
 * fixture resets CommandLine before and after each test, so no test sees another's switches.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/command_line.h"
#include "switches.h"

namespace {

class SwitchesTest : public ::testing::Test {
 protected:
  void SetUp() override { CommandLine::Reset(); }
  void TearDown() override { CommandLine::Reset(); }
  // Init puts a program path in front, so the listed switches sit after argv[0] as they would in a
  // real process. Init must succeed or the test stops.
  void Init(std::vector<const char*> argv) {
    argv.insert(argv.begin(), "/opt/sorvi/bin/sorvi");
    ASSERT_TRUE(CommandLine::Init(static_cast<int>(argv.size()), argv.data()));
  }
};

// Before any Init there is no command line. Reads give false and empty, and AppendSwitch must
// neither add anything nor crash.
TEST_F(SwitchesTest, NothingWithoutAProcessCommandLine) {
  EXPECT_FALSE(switches::HasSwitch(switches::kType));
  EXPECT_EQ("", switches::GetSwitchValue(switches::kType));
  switches::AppendSwitch(switches::kDegrade, "");  // no effect, no crash
  EXPECT_FALSE(switches::HasSwitch(switches::kDegrade));
}

TEST_F(SwitchesTest, ReadsTheHostsSwitchesRaw) {
  // The values include percent-encoded text, base64-like text and a negative number. All must come
  // back byte for byte.
  Init({"--type=live", "--channel=ch-1", "--live-mode=2", "--rtmp_url=rtmp%3A%2F%2Fh%2Fapp%3Fk%3Dv",
        "--title=%E7%9B%B4%E6%92%AD", "--link-mic=yes", "--live_push_param=eyJhIjoxfQ==",
        "--conference-id=42", "--start-time=-1700000000000", "--export-mp4-can-fallback",
        "--share-window-gray-switch", "--live-type=1"});
  struct Case { const char* name; const char* value; };
  // Each switch must be present and return exactly the text after "=". Bare flags return "".
  const Case cases[] = {
      {switches::kType, "live"},
      {switches::kIPCChannel, "ch-1"},
      {switches::kLiveMode, "2"},
      {switches::kRtmpUrl, "rtmp%3A%2F%2Fh%2Fapp%3Fk%3Dv"},  // not decoded
      {switches::kTitle, "%E7%9B%B4%E6%92%AD"},
      {switches::kLinkMic, "yes"},                            // a flag with a value is present
      {switches::kLivePushParam, "eyJhIjoxfQ=="},
      {switches::kConfId, "42"},
      {switches::kConfStartTime, "-1700000000000"},
      {switches::kExportCanFallback, ""},
      {switches::kGraySwitchShareWindow, ""},
      {switches::kUnifiedLiveType, "1"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(switches::HasSwitch(c.name)) << c.name;
    EXPECT_EQ(c.value, switches::GetSwitchValue(c.name)) << c.name;
  }
  // Switches that were not passed must read as absent and empty.
  for (const char* absent : {switches::kStandAlone, switches::kLargeLive, switches::kAsFans, switches::kDegrade,
                             switches::kCrashInfo, switches::kLocale, switches::kConfMuteAll}) {
    EXPECT_FALSE(switches::HasSwitch(absent)) << absent;
    EXPECT_EQ("", switches::GetSwitchValue(absent)) << absent;
  }
}

// Every reader takes "live-type" as one number: -1 when it is absent or has
// no leading number.
TEST_F(SwitchesTest, LiveTypeIsReadOneWay) {
  struct Case { const char* arg; int type; };
  const Case cases[] = {
      {nullptr, -1}, {"--live-type", -1}, {"--live-type=", -1}, {"--live-type=x", -1},
      {"--live-type=0", 0}, {"--live-type=2", 2}, {"--live-type=1x", 1}, {"--live-type=-3", -3},
  };
  for (const Case& c : cases) {
    // The fixture resets only around the whole test, so each case clears the line before its own
    // Init.
    CommandLine::Reset();
    if (c.arg)
      Init({"--type=live", c.arg});
    else
      Init({"--type=live"});
    EXPECT_EQ(c.type, switches::LiveType()) << (c.arg ? c.arg : "absent");
  }
  CommandLine::Reset();
  EXPECT_EQ(-1, switches::LiveType());  // no process command line
}

TEST_F(SwitchesTest, AppendedSwitchesAreSeenByLaterReaders) {
  // The process line has only "--stand-alone". Appending must add to it in place, and a second
  // append must not hide the first.
  Init({"--stand-alone"});
  EXPECT_FALSE(switches::HasSwitch(switches::kType));
  switches::AppendSwitch(switches::kType, "live");
  EXPECT_TRUE(switches::HasSwitch(switches::kType));
  EXPECT_EQ("live", switches::GetSwitchValue(switches::kType));
  switches::AppendSwitch(switches::kLiveMode, "2");
  EXPECT_EQ("2", switches::GetSwitchValue(switches::kLiveMode));
}

// "degrade" is appended on the main thread while worker threads read.
TEST_F(SwitchesTest, DegradeAppendedWhileOtherThreadsRead) {
  Init({"--link-mic", "--type=live"});
  std::atomic<bool> stop{false};
  std::atomic<int> readers_saw_it{0};
  std::vector<std::thread> readers;
  // Four readers spin until stopped. Each one checks that link-mic stays present during the
  // append, and counts itself once when it first sees degrade.
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      bool seen = false;
      while (!stop) {
        EXPECT_TRUE(switches::HasSwitch(switches::kLinkMic));
        if (!seen && switches::HasSwitch(switches::kDegrade)) {
          seen = true;
          ++readers_saw_it;
        }
      }
    });
  }
  // The short sleep lets the readers start spinning before the append happens.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  switches::AppendSwitch(switches::kDegrade, "");
  while (readers_saw_it.load() < 4) std::this_thread::yield();
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_TRUE(switches::HasSwitch(switches::kDegrade));
}

}  // namespace
