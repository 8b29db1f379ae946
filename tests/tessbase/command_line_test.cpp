/*
 * Exercises how CommandLine parses switches and plain arguments, the process-wide instance that
 * can be set only once, and concurrent reads while another thread appends switches. Parse puts a
 * fixed program path in front of each argument list, so the cases list only their arguments.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/command_line.h"

namespace {

CommandLine Parse(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/sorvi"};
  argv.insert(argv.end(), args.begin(), args.end());
  return CommandLine(argv);
}

TEST(CommandLineTest, ParsesSwitchForms) {
  struct Case {
    std::vector<std::string> args;
    std::string name;
    bool present;
    std::string value;
  };
  // Each case looks up one switch after parsing. An absent switch reads as an empty value, so
  // present is what tells "--locale=" apart from no switch at all.
  const Case cases[] = {
      {{"--type=live"}, "type", true, "live"},
      {{"--stand-alone"}, "stand-alone", true, ""},
      {{"--rtmp_url=rtmp%3A%2F%2Fa%2Fb%3Fk%3Dv"}, "rtmp_url", true, "rtmp%3A%2F%2Fa%2Fb%3Fk%3Dv"},
      {{"--title=a=b=c"}, "title", true, "a=b=c"},      // value keeps later '='
      {{"--locale="}, "locale", true, ""},               // empty value, still present
      {{"--link-mic=1"}, "link-mic", true, "1"},         // a flag with a value counts
      {{"--Type=live"}, "type", false, ""},              // names are case-sensitive
      {{"--type=live"}, "Type", false, ""},
      {{"--types=live"}, "type", false, ""},             // exact names only
      {{"--type=a", "--type=b"}, "type", true, "b"},     // the last one wins
      {{"-p"}, "p", true, ""},                           // single dash
      {{"--", "--type=live"}, "type", false, ""},        // "--" ends switches
      {{"plain", "--x=1"}, "x", true, "1"},
      {{"--live-mode=2", "--as-fans"}, "live-mode", true, "2"},
  };
  for (const Case& c : cases) {
    CommandLine cl = Parse(c.args);
    EXPECT_EQ(c.present, cl.HasSwitch(c.name)) << c.args[0] << " / " << c.name;
    EXPECT_EQ(c.value, cl.GetSwitchValueASCII(c.name)) << c.args[0] << " / " << c.name;
  }
}

TEST(CommandLineTest, KeepsProgramAndPlainArguments) {
  // "b" stays a plain argument rather than becoming the value of "--x". Everything after "--" is
  // plain, so "--c" lands in GetArgs.
  CommandLine cl = Parse({"a", "--x", "b", "--", "--c"});
  EXPECT_EQ("/usr/bin/sorvi", cl.GetProgram());
  EXPECT_EQ((std::vector<std::string>{"a", "b", "--c"}), cl.GetArgs());
  cl.AppendSwitchASCII("type", "live");
  // Rebuilding from argv() shows the appended switch is written in a form the parser reads back.
  CommandLine again(cl.argv());
  EXPECT_EQ("live", again.GetSwitchValueASCII("type"));
  EXPECT_TRUE(again.HasSwitch("x"));
  EXPECT_EQ(cl.GetArgs(), again.GetArgs());
}

TEST(CommandLineTest, ProcessCommandLineIsSetOnce) {
  // Reset clears any instance left by earlier tests. The second Init then returns false and keeps
  // the first argv.
  CommandLine::Reset();
  EXPECT_EQ(nullptr, CommandLine::ForCurrentProcess());
  const char* argv1[] = {"prog", "--type=tools"};
  const char* argv2[] = {"prog", "--type=live"};
  EXPECT_TRUE(CommandLine::Init(2, argv1));
  EXPECT_FALSE(CommandLine::Init(2, argv2));
  ASSERT_NE(nullptr, CommandLine::ForCurrentProcess());
  EXPECT_EQ("tools", CommandLine::ForCurrentProcess()->GetSwitchValueASCII("type"));
  // Resets again so later tests start with no instance.
  CommandLine::Reset();
}

// Readers on other threads while the main thread appends (run under TSan too).
TEST(CommandLineTest, ReadsAreSafeWhileAnotherThreadAppends) {
  CommandLine cl = Parse({"--type=live", "--channel=abc"});
  std::atomic<bool> stop{false};
  std::atomic<int> degrade_seen{0};
  std::vector<std::thread> readers;
  // Four readers loop until stop is set. Each one checks a switch that existed before the threads
  // started, while the main thread keeps growing the switch set.
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        EXPECT_EQ("live", cl.GetSwitchValueASCII("type"));
        if (cl.HasSwitch("degrade")) ++degrade_seen;
        (void)cl.GetSwitchValueASCII("extra-999");
      }
    });
  }
  for (int i = 0; i < 1000; ++i) cl.AppendSwitchASCII("extra-" + std::to_string(i), "v");
  cl.AppendSwitch("degrade");
  while (degrade_seen.load() < 4) std::this_thread::yield();
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_TRUE(cl.HasSwitch("degrade"));
  EXPECT_EQ("v", cl.GetSwitchValueASCII("extra-999"));
}

}  // namespace
