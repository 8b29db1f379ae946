// While the studio streams, making another scene current only moves the
// selection: the program output keeps its scene (read back from the raw
// output frames) until the stream has stopped. The program is watched for a
// second of its own frames after the switch, three times a fade's length.
// Studio mode stays off whatever global.ini says.
#include <gtest/gtest.h>

#include <QUrl>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "main_window_fixture.h"
#include "nginx_rtmp_server.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

std::string Encoded(const std::string& url) {
  return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(url))).toStdString();
}

std::vector<std::string> Matches(const std::string& log, const std::string& pattern) {
  std::vector<std::string> out;
  const std::regex re(pattern);
  for (std::sregex_iterator it(log.begin(), log.end(), re), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

TEST_F(MainWindowTest, WhileStreamingTheProgramKeepsItsSceneAndOnlyTheSelectionChanges) {
  WriteProfile("[Video]\nBaseCX=640\nBaseCY=360\nOutputCX=640\nOutputCY=360\nFPSType=1\nFPSInt=30\n");
  outputs_test::NginxRtmpServer nginx(home_ + "/nginx");
  ASSERT_TRUE(nginx.Start());
  const std::string url = nginx.Url("live") + "/key";
  auto p = Start(
      "scene-add:Black,scene-add:White,item-add:White|W|color_source,scene-switch:Black,"
      "stream-start,probe-start,scene-switch:White,until-program-frames:30,probe-report,model-dump,"
      "transitions-dump,stream-stop",
      {"--rtmp_url=" + Encoded(url)});
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  nginx.Stop();
  const std::string log = Log();
  const size_t started = log.find("==== Streaming Start");
  const size_t switched = log.find("test action: scene-switch:White");
  const size_t stopped = log.find("==== Streaming Stop");
  ASSERT_NE(std::string::npos, started) << log;
  ASSERT_NE(std::string::npos, switched);
  ASSERT_NE(std::string::npos, stopped);
  ASSERT_LT(started, switched) << "the switch ran before the stream was live";
  ASSERT_LT(switched, stopped);

  const auto probes = Matches(log, R"(program probe: (.*))");
  ASSERT_EQ(1u, probes.size()) << log;
  // Live: the program stayed black, no frame changed.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(probes[0], m, std::regex(R"(before=(\d+) after=(\d+) changed-ms=(-?\d+))")));
  EXPECT_LT(std::stoi(m[1]), 40) << probes[0];
  EXPECT_LT(std::stoi(m[2]), 40) << probes[0];
  EXPECT_EQ("-1", m[3].str()) << probes[0];
  // ...while the scene list shows White selected.
  const auto models = Matches(log, R"(model: (.*))");
  ASSERT_FALSE(models.empty());
  EXPECT_NE(std::string::npos, models[0].find("current=[White]")) << models[0];
  const auto transitions = Matches(log, R"(transitions: items=(.*))");
  ASSERT_EQ(1u, transitions.size()) << log;
  EXPECT_NE(std::string::npos, transitions[0].find("program=Black")) << transitions[0];
  EXPECT_NE(std::string::npos, log.find("scene 'White' selected; the program keeps its scene while live"));
  // The ended live closes the studio (live mode hands over to the host).
  EXPECT_NE(std::string::npos, log.find("StopStreamingNotify"));
}

}  // namespace

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

// A PreviewProgramMode=true left in global.ini does not turn studio mode on:
// the Transition hotkey pressed while live leaves the program on its scene
// (the selected one is another), and the close writes the flag back as false.
TEST_F(MainWindowTest, SavedStudioModeStaysOffAndTheTransitionHotkeyLeavesTheLiveProgram) {
  WriteProfile("[Video]\nBaseCX=640\nBaseCY=360\nOutputCX=640\nOutputCY=360\nFPSType=1\nFPSInt=30\n");
  fs::create_directories(Brisko());
  std::ofstream(Brisko() + "/global.ini") << "[BasicWindow]\nPreviewProgramMode=true\n";
  outputs_test::NginxRtmpServer nginx(home_ + "/nginx");
  ASSERT_TRUE(nginx.Start());
  const std::string url = nginx.Url("live") + "/key";
  auto p = Start(
      "scene-add:Black,scene-add:White,item-add:White|W|color_source,scene-switch:Black,"
      "hotkey-bind:OBSBasic.Transition|OBS_KEY_F4,stream-start,scene-switch:White,probe-start,"
      "key-press:OBS_KEY_F4,until-log:hotkey pressed: OBSBasic.Transition,until-program-frames:30,"
      "transitions-dump,stream-stop",
      {"--rtmp_url=" + Encoded(url)});
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  nginx.Stop();
  const std::string log = Log();
  ASSERT_NE(std::string::npos, log.find("==== Streaming Start")) << log;
  EXPECT_NE(std::string::npos, log.find("hotkey pressed: OBSBasic.Transition")) << log;
  // A second after the press the program is still the scene the stream
  // started with.
  const auto transitions = Matches(log, R"(transitions: items=(.*))");
  ASSERT_EQ(1u, transitions.size()) << log;
  EXPECT_NE(std::string::npos, transitions[0].find("program=Black")) << transitions[0];
  std::ifstream in(Brisko() + "/global.ini");
  const std::string global((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, global.find("PreviewProgramMode=false")) << global;
}

}  // namespace
