// The live microphone becomes the system's default input through pactl. A
// stand-in pactl (a script first on PATH) plays the sound server: it records
// every call, lists the sources of a file, and can hang like a client that
// looks for a server that never answers.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kSources =
    "Source #0\n"
    "\tState: SUSPENDED\n"
    "\tName: alsa_input.usb-mic\n"
    "\tDescription: USB Mic\n"
    "Source #1\n"
    "\tState: RUNNING\n"
    "\tName: alsa_input.built-in\n"
    "\tDescription: Built-in Microphone\n";

class DefaultInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sorvi-pactl-XXXXXX";
    dir_ = mkdtemp(tmpl);
    {
      std::ofstream script(dir_ + "/pactl");
      // A call is recorded once its answer is written, so what the test
      // changes after seeing the record cannot change that answer.
      script << "#!/bin/sh\n"
                "d=$(dirname \"$0\")\n"
                "case \"$1\" in\n"
                "  list) if [ -f \"$d/hang\" ]; then rm -f \"$d/hang\"; echo \"$*\" >> \"$d/calls\";\n"
                "          echo $$ > \"$d/hung\"; exec sleep 600; fi\n"
                "        cat \"$d/sources\" ;;\n"
                "  get-default-source) cat \"$d/default\" ;;\n"
                "  set-default-source) echo \"$2\" > \"$d/default\" ;;\n"
                "esac\n"
                "echo \"$*\" >> \"$d/calls\"\n";
    }
    fs::permissions(dir_ + "/pactl", fs::perms::owner_all);
    Write("sources", kSources);
    Write("default", "alsa_input.usb-mic\n");
    const char* path = getenv("PATH");
    old_path_ = path ? path : "";
    setenv("PATH", (dir_ + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }

  void Write(const std::string& name, const std::string& text) const { std::ofstream(dir_ + "/" + name) << text; }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    std::istringstream in(Read("calls"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Waits for the call log to hold `count` calls; returns them.
  std::vector<std::string> WaitForCalls(size_t count, std::chrono::seconds limit = 20s) const {
    const auto end = Clock::now() + limit;
    while (Calls().size() < count && Clock::now() < end) std::this_thread::sleep_for(10ms);
    return Calls();
  }

  std::string dir_, old_path_;
};

// Each case is followed by a request whose effect is a set: the worker takes
// requests in order, so once that set is seen the case's calls are complete.
TEST_F(DefaultInputTest, SetsTheNamedSourceOnlyWhenItIsNotTheDefaultAlready) {
  struct Case {
    const char* name;
    const char* device;
    const char* defaultBefore;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases{
      {"another default", "Built-in Microphone", "alsa_input.usb-mic\n",
       {"list sources", "get-default-source", "set-default-source alsa_input.built-in"}},
      {"already the default", "Built-in Microphone", "alsa_input.built-in\n", {"list sources", "get-default-source"}},
      {"no such device", "SoundFlower (2ch)", "alsa_input.usb-mic\n", {"list sources"}},
      {"no default reported", "USB Mic", "", {"list sources", "get-default-source"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("calls", "");
    Write("default", c.defaultBefore);
    SetCurrentInputAudio(c.device);
    // The case's calls are all seen before the closing request is made, so
    // the two are never merged.
    std::vector<std::string> calls = WaitForCalls(c.calls.size());
    ASSERT_GE(calls.size(), c.calls.size());
    ASSERT_EQ(c.calls, std::vector<std::string>(calls.begin(), calls.begin() + c.calls.size()));
    const bool usb = std::string(c.device) == "USB Mic";
    // The closing request names a source that is not the default.
    Write("default", usb ? "alsa_input.usb-mic\n" : "alsa_input.built-in\n");
    const std::string closing = usb ? "Built-in Microphone" : "USB Mic";
    const std::string closingSet =
        usb ? "set-default-source alsa_input.built-in" : "set-default-source alsa_input.usb-mic";
    SetCurrentInputAudio(closing);
    calls = WaitForCalls(c.calls.size() + 3);
    ASSERT_EQ(c.calls.size() + 3, calls.size());
    EXPECT_EQ(c.calls, std::vector<std::string>(calls.begin(), calls.begin() + c.calls.size()));
    EXPECT_EQ(closingSet, calls.back());
  }
}

// A pactl that never answers holds neither the caller nor later requests: the
// call returns at once, the hung run is stopped after its bound, and the last
// request made meanwhile is applied (the one in between is merged away).
TEST_F(DefaultInputTest, AHungSoundServerBlocksNeitherTheCallerNorLaterRequests) {
  Write("hang", "");
  SetCurrentInputAudio("Built-in Microphone");
  // The first run hangs in its listing.
  const auto end = Clock::now() + 20s;
  while (Read("hung").empty() && Clock::now() < end) std::this_thread::sleep_for(10ms);
  const pid_t hung = static_cast<pid_t>(std::stol("0" + Read("hung")));
  ASSERT_GT(hung, 0);
  // Requests made while it hangs return with the hung tool still running
  // (a caller held by it would come back only once its bound had stopped it).
  SetCurrentInputAudio("SoundFlower (2ch)");
  SetCurrentInputAudio("Built-in Microphone");
  EXPECT_EQ(0, kill(hung, 0)) << "the caller waited for the hung tool";
  const std::vector<std::string> calls = WaitForCalls(4);
  EXPECT_EQ((std::vector<std::string>{"list sources", "list sources", "get-default-source",
                                      "set-default-source alsa_input.built-in"}),
            calls);
  EXPECT_EQ("alsa_input.built-in\n", Read("default"));
  // The hung tool was killed and reaped.
  EXPECT_NE(0, kill(hung, 0));
}

}  // namespace
