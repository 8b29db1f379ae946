// The built studio's transitions: the defaults after start-up and what the
// program output shows while the scene changes (read back from the raw
// output frames: an empty scene is black, one with a white colour source
// white). A switch is reported once the output transition has ended and a
// frame rendered after its end has come out, however late that is.
#include <gtest/gtest.h>

#include <regex>

#include "main_window_fixture.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

struct ProbeResult {
  bool found = false;
  int before = -1, after = -1;
  long changed = -1, settled = -1;
  int mixed = 0, frames = 0;
  long ended = -1;   // the frame the output transition ended in
  long length = -1;  // how long libobs ran the output transition
};

ProbeResult ParseProbe(const std::string& log) {
  ProbeResult r;
  std::smatch m;
  static const std::regex re(
      R"(program probe: before=(-?\d+) after=(-?\d+) changed-ms=(-?\d+) settled-ms=(-?\d+) mixed=(\d+) frames=(\d+) )"
      R"(transition-end-ms=(-?\d+) transition-ms=(-?\d+))");
  if (!std::regex_search(log, m, re)) return r;
  r.found = true;
  r.before = std::stoi(m[1]);
  r.after = std::stoi(m[2]);
  r.changed = std::stol(m[3]);
  r.settled = std::stol(m[4]);
  r.mixed = std::stoi(m[5]);
  r.frames = std::stoi(m[6]);
  r.ended = std::stol(m[7]);
  r.length = std::stol(m[8]);
  return r;
}

// The shortest fade of the 300-ms duration the probe may measure. The probe
// reads the start in the transition's start signal, as the video time of the
// last frame rendered, a moment after libobs took the fade's start from that
// clock; the graphics thread may render a frame in between, so the start
// read can be one frame (33.3 ms at the profile's 30 fps) late: a fade of ten
// frames then measures nine (299.99 ms, written as 299).
constexpr long kShortestFadeMs = 300 - 34;

std::string Line(const std::string& log, const std::string& start) {
  const size_t at = log.find(start);
  if (at == std::string::npos) return std::string();
  return log.substr(at, log.find('\n', at) - at);
}

class TransitionsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    WriteProfile("[Video]\nBaseCX=640\nBaseCY=360\nOutputCX=640\nOutputCY=360\nFPSType=1\nFPSInt=30\n");
  }
  // Black and White scenes; the program shows Black before `then` runs.
  std::string Run(const std::string& then) {
    auto p = Start("scene-add:Black,scene-add:White,item-add:White|W|color_source,"
                   "scene-switch:Black," + then);
    EXPECT_TRUE(p->Wait(limit_.Left()));
    EXPECT_EQ(0, p->exit_code());
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Number of memory leaks: 0\n"));
    return log;
  }
};

TEST_F(TransitionsTest, StartsWithFadeAsOutputTransitionAt300msAndTwoQuickTransitions) {
  auto p = Start("transitions-dump,close");
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const std::string line = Line(log, "transitions: items=");
  ASSERT_FALSE(line.empty()) << log;
  // One combo item per transition type without settings, in registration order.
  EXPECT_NE(std::string::npos, line.find("items=[Cut=cut_transition,Fade=fade_transition]")) << line;
  EXPECT_NE(std::string::npos, line.find("current=Fade output=Fade output-type=fade_transition fade=Fade")) << line;
  EXPECT_NE(std::string::npos, line.find("duration=300 duration-visible=1 remove-enabled=0")) << line;
  EXPECT_NE(std::string::npos, line.find("quick=[1:Cut:300:nohotkey,2:Fade:300:nohotkey]")) << line;
  EXPECT_NE(std::string::npos, line.find("saved-transitions=0")) << line;
  const std::string saved = Line(log, "saved quick transitions: ");
  EXPECT_EQ(2u, Count(saved, "\"hotkeys\":[]")) << saved;
  // Transitions are private: the saved collection lists none among its sources.
  const std::string collection = ReadFile(Brisko() + "/basic/scenes/未命名.json");
  EXPECT_EQ(std::string::npos, collection.find("\"id\": \"fade_transition\"")) << collection;
}

TEST_F(TransitionsTest, SwitchingSceneWhileNotLiveFadesTheProgramOverAtLeast300ms) {
  const std::string log =
      Run("probe-start,scene-switch:White,until-program-transitioned,probe-report,transitions-dump,close");
  const ProbeResult r = ParseProbe(log);
  ASSERT_TRUE(r.found) << log;
  EXPECT_GE(r.before, 0);
  EXPECT_LT(r.before, 40) << "program was not black before the switch";
  EXPECT_GT(r.after, 200) << "program did not end on the white scene";
  // A fade over the 300 ms duration, as libobs ran it: from the start to the
  // frame it ended in by libobs's video clock. (A busy renderer skips frames
  // and renders late, so neither the in-between frames that come out nor
  // the wall clock since the switch tell the fade's length.)
  EXPECT_GE(r.length, kShortestFadeMs) << log;
  EXPECT_NE(std::string::npos, Line(log, "transitions: items=").find("program=White")) << log;
}

TEST_F(TransitionsTest, ASceneSelectHotkeyTransitionsTheProgram) {
  const std::string log = Run("probe-start,probe-mark,scene-hotkey:White,until-program-transitioned,probe-report,transitions-dump,"
                              "model-dump,close");
  EXPECT_NE(std::string::npos, log.find("hotkey pressed: OBSBasic.SelectScene (White)")) << log;
  const ProbeResult r = ParseProbe(log);
  ASSERT_TRUE(r.found) << log;
  EXPECT_GE(r.before, 0);
  EXPECT_LT(r.before, 40);
  EXPECT_GT(r.after, 200);
  EXPECT_GE(r.length, kShortestFadeMs) << log;  // the fade, as libobs ran it
  EXPECT_NE(std::string::npos, Line(log, "transitions: items=").find("program=White")) << log;
  EXPECT_NE(std::string::npos, Line(log, "model: ").find("current=[White]")) << log;
}

TEST_F(TransitionsTest, FixedLengthCutSwitchesAtOnceAndHidesTheDuration) {
  const std::string log = Run(
      "transition-select:Cut,transitions-dump,probe-start,scene-switch:White,until-program-transitioned,"
      "probe-report,close");
  const std::string line = Line(log, "transitions: items=");
  EXPECT_NE(std::string::npos, line.find("current=Cut output=Cut output-type=cut_transition")) << line;
  EXPECT_NE(std::string::npos, line.find("duration-visible=0 remove-enabled=0")) << line;
  const ProbeResult r = ParseProbe(log);
  ASSERT_TRUE(r.found) << log;
  EXPECT_LT(r.before, 40) << log;
  EXPECT_GT(r.after, 200);
  // At once: no in-between frames (the cut itself is timed against the
  // frames' render times in the transitions' own test).
  EXPECT_LE(r.mixed, 1);
  EXPECT_GT(r.frames, 0);
}

TEST_F(TransitionsTest, AddingATransitionProposesNumberedNamesAndRefusesTakenOnes) {
  // Empty and taken answers are asked again; the third answer is used.
  const std::string log =
      Run("transition-add:fade_transition||Cut|Slow fade,transitions-dump,"
          "transition-rename:Slow fade|Quick fade,transitions-dump,"
          "slot:on_transitionRemove_clicked,transitions-dump,close");
  EXPECT_NE(std::string::npos, log.find("information: NoNameEntered.Text")) << log;
  EXPECT_NE(std::string::npos, log.find("information: NameExists.Text")) << log;
  EXPECT_NE(std::string::npos, log.find("transition name proposal: Fade (2)")) << log;
  const size_t first = log.find("transitions: items=");
  ASSERT_NE(std::string::npos, first);
  const std::string afterAdd = Line(log.substr(first), "transitions: ");
  EXPECT_NE(std::string::npos, afterAdd.find("items=[Cut=cut_transition,Fade=fade_transition,Slow fade=fade_transition]"))
      << afterAdd;
  EXPECT_NE(std::string::npos, afterAdd.find("current=Slow fade output=Slow fade")) << afterAdd;
  // The unchanged name counts as taken; the next answer renames.
  const std::string afterRename = Line(log.substr(log.find("transitions: items=", first + 1)), "transitions: ");
  EXPECT_NE(std::string::npos, afterRename.find("Quick fade=fade_transition")) << afterRename;
  EXPECT_EQ(2u, Count(log, "information: NameExists.Text")) << log;
  // A transition without settings cannot be removed: the list stays.
  const size_t third = log.find("transitions: items=", log.find("transitions: items=", first + 1) + 1);
  ASSERT_NE(std::string::npos, third);
  const std::string afterRemove = Line(log.substr(third), "transitions: ");
  EXPECT_NE(std::string::npos, afterRemove.find("Quick fade=fade_transition] current=Quick fade")) << afterRemove;
  EXPECT_NE(std::string::npos, afterRemove.find("remove-enabled=0")) << afterRemove;
}

// The new transition's properties window opens at once; its Cancel keeps
// the transition and touches no scene, even where a source of the current
// scene has the transition's name.
TEST_F(TransitionsTest, CancellingANewTransitionsPropertiesKeepsTheSceneItemOfItsName) {
  const std::string log =
      Run("scene-add:S,scene-switch:S,item-add:S|Slide|color_source,transition-add:fade_transition|Slide,"
          "source-windows-dump,properties-button:cancel,source-windows-dump,model-dump,transitions-dump,close");
  EXPECT_NE(std::string::npos, Line(log, "source windows: ").find("properties=1 ")) << log;
  EXPECT_NE(std::string::npos, log.find("properties window: title=")) << log;
  const size_t cancelled = log.find("test action: properties-button:cancel");
  ASSERT_NE(std::string::npos, cancelled) << log;
  EXPECT_NE(std::string::npos, Line(log.substr(cancelled), "source windows: ").find("properties=0 ")) << log;
  EXPECT_EQ(std::string::npos, log.find("scene item of new source")) << log;
  const std::string model = Line(log, "model: ");
  const size_t items = model.find("libobs-items=[");
  ASSERT_NE(std::string::npos, items) << model;
  EXPECT_NE(std::string::npos, model.substr(items, model.find(']', items) - items).find("Slide")) << model;
  EXPECT_NE(std::string::npos, Line(log, "transitions: ").find("Slide=fade_transition]")) << Line(log, "transitions: ");
}

// Before a scene becomes current the audio-capture sources it lacks are added
// (muted), except in the link-mic guest process.
TEST_F(MainWindowTest, MakingASceneCurrentAddsMissingAudioCaptureExceptInTheGuest) {
  setenv("SORVI_FAKE_DEVICES", "1", 1);
  std::string logs[2];
  const std::vector<std::string> extras[2] = {{}, {"--as-fans"}};
  for (int run = 0; run < 2; run++) {
    auto p = Start("scene-add:S,scene-switch:S,items-dump,close", extras[run]);
    ASSERT_TRUE(p->Wait(limit_.Left()));
    EXPECT_EQ(0, p->exit_code());
    logs[run] = Line(Log(), "items: ");
    fs::remove_all(Brisko() + "/logs");
  }
  unsetenv("SORVI_FAKE_DEVICES");
  EXPECT_NE(std::string::npos, logs[0].find("S: ")) << logs[0];
  EXPECT_EQ("items: []", logs[1]);
}

}  // namespace
