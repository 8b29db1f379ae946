// The built studio's audio mixer: audio sources entering and leaving the
// program add and remove one mixer row and one compact control each; the
// context menu of a row survives the row being deleted while it is open.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "main_window_fixture.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

std::vector<std::string> Matches(const std::string& log, const std::string& pattern) {
  std::vector<std::string> out;
  const std::regex line(pattern);
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

std::string Mixer(const std::string& rows) {
  return "rows=[" + rows + "] compact=[" + rows + "] layout=[" + rows + "] hover=[" + rows + "]";
}

// Scene A is put on the program channel, as switching to it does; its audio
// items then become active and inactive as they are added and removed.
TEST_F(MainWindowTest, AudioSourcesAddAndRemoveOneRowAndOneCompactControl) {
  auto p = Start(
      "scene-add:A,scene-select:A,mixer-program:A,mixer-dump,"
      "item-add:A|mic|coreaudio_input_capture,mixer-dump,"
      "item-add:A|spk|coreaudio_output_capture,item-add:A|red|color_source,mixer-dump,"
      "source-rename:spk|speaker,mixer-mute:mic|1,mixer-dump,"
      "item-remove:A|mic,mixer-dump,"
      "mixer-compact:A,mixer-dump,"
      "item-remove:A|speaker,mixer-dump,"
      // A muted microphone named after the scene: its row shows the mute, its
      // compact control leaves out "A: ".
      "scene-add:B,item-add:B|A: voice|coreaudio_input_capture,mixer-mute:A: voice|1,"
      "scene-select:A,item-add:A|A: voice,mixer-dump,close",
      {});
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const std::vector<std::string> dumps = Matches(log, "mixer: (rows=.*)");
  ASSERT_EQ(8u, dumps.size()) << log;
  EXPECT_EQ(Mixer(""), dumps[0]);
  EXPECT_EQ(Mixer("mic"), dumps[1]);
  // A video source makes no control.
  EXPECT_EQ(Mixer("mic,spk"), dumps[2]);
  // A rename reaches both sets; a mute shows in the row's mute box.
  EXPECT_EQ("rows=[mic(muted),speaker] compact=[mic,speaker] layout=[mic,speaker] hover=[mic,speaker]", dumps[3]);
  EXPECT_EQ(Mixer("speaker"), dumps[4]);
  // Rebuilding the compact set for the scene keeps one control per source.
  EXPECT_EQ(Mixer("speaker"), dumps[5]);
  EXPECT_EQ(Mixer(""), dumps[6]);
  EXPECT_EQ("rows=[A: voice(muted)] compact=[voice] layout=[A: voice] hover=[voice]", dumps[7]);
  // The audio status: heard while an unmuted capture is in the scene.
  const std::vector<std::string> heard = Matches(log, "mixer: audio heard=(\\d)");
  ASSERT_EQ(8u, heard.size()) << log;
  EXPECT_EQ((std::vector<std::string>{"0", "1", "1", "1", "1", "1", "0", "0"}), heard);
  EXPECT_NE(std::string::npos, log.find("Number of memory leaks: 0\n")) << log;
}

TEST_F(MainWindowTest, ContextMenuActsOnTheRowsSourceAndSurvivesItsDeletion) {
  auto p = Start(
      "scene-add:A,scene-select:A,mixer-program:A,"
      "item-add:A|mic|coreaudio_input_capture,item-add:A|spk|coreaudio_output_capture,"
      // Properties of the speaker's row.
      "mixer-menu:spk,mixer-menu-pick:1,"
      // Filters of the microphone's row, picked after the row was deleted under the open menu.
      "mixer-menu:mic,item-remove:A|mic,mixer-menu-pick:0,mixer-dump,"
      "mixer-clear,mixer-dump,close",
      {});
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const std::vector<std::string> menus = Matches(log, "mixer: menu=\\[(.*)\\]");
  ASSERT_EQ(2u, menus.size()) << log;
  // Two entries, "Filters" first: picking entry 0 opens filters, entry 1 properties.
  EXPECT_EQ(menus[0], menus[1]);
  EXPECT_NE(std::string::npos, menus[0].find(',')) << menus[0];
  EXPECT_NE(std::string::npos, log.find("mixer: properties window for 'spk'")) << log;
  EXPECT_NE(std::string::npos, log.find("mixer: filters: the control is gone")) << log;
  EXPECT_EQ(std::string::npos, log.find("mixer: filters window for")) << log;
  const std::vector<std::string> dumps = Matches(log, "mixer: (rows=.*)");
  ASSERT_EQ(2u, dumps.size()) << log;
  EXPECT_EQ(Mixer("spk"), dumps[0]);
  EXPECT_EQ(Mixer(""), dumps[1]);
}

// The performance tick in the running studio (tick shortened): without a
// stream nothing is drawn, so the 7th tick warns once; later ticks stay quiet
// for 60 s.
TEST_F(MainWindowTest, PerformanceTickWarnsFromTheSeventhTickOnce) {
  setenv("SORVI_PERFORMANCE_TICK_MS", "20", 1);
  auto p = Start("perf-start,until-log:check frame rate tick count 55,perf-stop,perf-notice,close", {});
  unsetenv("SORVI_PERFORMANCE_TICK_MS");
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const std::vector<std::string> ticks = Matches(log, "check frame rate tick count (\\d+)");
  ASSERT_GE(ticks.size(), 10u) << log;
  EXPECT_EQ(1u, Count(log, "toast: ")) << log;
  // The toast comes on the tick that ends with count 7.
  const size_t toast = log.find("toast: ");
  const size_t tick6 = log.find("check frame rate tick count 6\n");
  const size_t tick7 = log.find("check frame rate tick count 7\n");
  ASSERT_NE(std::string::npos, toast);
  EXPECT_LT(tick6, toast);
  EXPECT_LT(toast, tick7);
  EXPECT_NE(std::string::npos, log.find("check frame rate: total_frame_rate:0.000000, lag_frame_rate:")) << log;
  // From the 51st tick on every tick reports to the host; one toast tick is not stuck.
  ASSERT_GE(ticks.size(), 52u) << log;
  const size_t tick51 = log.find("check frame rate tick count 51\n");
  const size_t report = log.find("push_live_stuck", log.find("check frame rate tick count 50\n"));
  EXPECT_EQ(std::string::npos, log.substr(0, tick51).find("push_live_stuck")) << log;
  ASSERT_NE(std::string::npos, report) << log;
  EXPECT_NE(std::string::npos, log.find("\\\"stuck\\\":0", report)) << log.substr(report, 300);
  // The "performance not enough" notice is modal, 210 px high, and sends nothing.
  EXPECT_NE(std::string::npos, log.find("perf notice: modal=ErrorNotifyDialog height=210")) << log;
  EXPECT_NE(std::string::npos, log.find("perf notice closed")) << log;
}
}  // namespace
