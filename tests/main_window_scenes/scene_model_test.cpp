// The scene model of the built studio: scene list, tabs and source list
// follow libobs after each change, items added from a worker thread included.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "main_window_fixture.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

std::vector<std::string> Dumps(const std::string& log) {
  std::vector<std::string> out;
  const std::regex line("model: (.*)");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

TEST_F(MainWindowTest, ScenesAndItemsFollowLibobs) {
  auto p = Start(
      "scene-add:A@2500,scene-add:B@2600,scene-select:A@2700,"
      "item-add:A|red@2800,item-add:A|blue@2900,item-add:B|green@3000,model-dump@3200,"
      "item-top:A|red@3300,model-dump@3500,"
      "item-remove:A|blue@3600,scene-rename:B|B2@3700,model-dump@3900,"
      "item-add:A|mic|coreaudio_input_capture@4000,item-add:B2|mic@4100,"
      "scene-dup:A 2@4200,scene-select:A@4250,scene-dup:A 2|A3@4300,model-dump@4500,"
      "scene-select:A@4600,scene-remove@4700,model-dump@4900,scene-hotkey:A3@5000,model-dump@5200,close@5800",
      {});
  ASSERT_TRUE(p->Wait(90s)) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const std::vector<std::string> dumps = Dumps(log);
  ASSERT_EQ(6u, dumps.size()) << log;
  // Items added from a worker thread reach the current scene's list topmost first;
  // an item of another scene makes no row.
  EXPECT_NE(std::string::npos, dumps[0].find("current=[A] sources=[blue,red] libobs-items=[blue,red]")) << dumps[0];
  EXPECT_NE(std::string::npos, dumps[0].find("tabs=[")) << dumps[0];
  // Reordering in libobs moves the row.
  EXPECT_NE(std::string::npos, dumps[1].find("sources=[red,blue] libobs-items=[red,blue]")) << dumps[1];
  // Removing an item and renaming a scene: the row, its tab and libobs agree.
  EXPECT_NE(std::string::npos, dumps[2].find("sources=[red] libobs-items=[red]")) << dumps[2];
  EXPECT_NE(std::string::npos, dumps[2].find(",A,B2] tabs=[")) << dumps[2];
  EXPECT_NE(std::string::npos, dumps[2].find("rows=[场景 1,A,B2] tabs=")) << dumps[2];
  // Duplicating: "A 2" is taken so the answer is refused once; the copy becomes current.
  // The shared microphone carries one noise filter however many scenes hold it.
  EXPECT_NE(std::string::npos, log.find("information: NameExists.Text"));
  // The second duplicate of A finds "A 2" taken and proposes "A 3".
  EXPECT_NE(std::string::npos, log.find("name prompt: proposal [A 2]")) << log;
  EXPECT_NE(std::string::npos, log.find("name prompt: proposal [A 3]")) << log;
  EXPECT_NE(std::string::npos, dumps[3].find("rows=[场景 1,A,B2,A 2,A3] tabs=[场景 1,A,B2,A 2,A3] current-tab=[A3] current=[A3] sources=[mic,red]")) << dumps[3];
  EXPECT_NE(std::string::npos, dumps[3].find("noise=[mic=1]")) << dumps[3];
  // Removing the current scene removes its own row and tab.
  EXPECT_EQ(std::string::npos, dumps[4].find("rows=[A,")) << dumps[4];
  EXPECT_EQ(std::string::npos, dumps[4].find(",A,")) << dumps[4];
  EXPECT_EQ(std::string::npos, dumps[4].find("libobs-scenes=[A,")) << dumps[4];
  EXPECT_NE(std::string::npos, dumps[4].find("current=[B2] sources=[mic,green] libobs-items=[mic,green]")) << dumps[4];
  // A scene's select hotkey, pressed through libobs, makes that scene current.
  EXPECT_NE(std::string::npos, log.find("hotkey pressed: OBSBasic.SelectScene (A3)")) << log;
  EXPECT_NE(std::string::npos, dumps[5].find("current=[A3] sources=[mic,red]")) << dumps[5];
  EXPECT_NE(std::string::npos, log.find("Number of memory leaks: 0\n"));
}
// Each source row carries a visibility row (check box and name) that follows
// libobs: visibility changed from a worker thread, a click on the check box,
// a rename, a drop in the list and a reorder in libobs.
TEST_F(MainWindowTest, SourceRowsCarryVisibilityRowsThatFollowLibobs) {
  auto p = Start(
      "scene-add:V@2500,scene-select:V@2600,item-add:V|red@2700,item-add:V|blue@2800,item-add:V|green@2900,"
      "model-dump@3100,"
      "item-hide:V|blue@3200,item-vis-click:red@3300,source-rename:green|lime@3400,model-dump@3600,"
      "item-drop-top:red@3700,model-dump@3900,"
      "item-top:V|blue@4000,model-dump@4200,"
      "item-remove:V|lime@4300,model-dump@4500,close@5000");
  ASSERT_TRUE(p->Wait(90s)) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const std::vector<std::string> dumps = Dumps(log);
  ASSERT_EQ(5u, dumps.size()) << log;
  // name:check box:libobs visibility, topmost first.
  // The row inserted last is the selected one.
  EXPECT_NE(std::string::npos, dumps[0].find("vis=[green:1:1,blue:1:1,red:1:1] selected=[green]")) << dumps[0];
  EXPECT_NE(std::string::npos, dumps[1].find("vis=[lime:1:1,blue:0:0,red:0:0]")) << dumps[1];
  EXPECT_NE(std::string::npos, dumps[1].find("sources=[lime,blue,red] libobs-items=[lime,blue,red]")) << dumps[1];
  // A drop writes its order into libobs once; libobs's own reorder notice moves nothing again.
  EXPECT_NE(std::string::npos, dumps[2].find("sources=[red,lime,blue] libobs-items=[red,lime,blue]")) << dumps[2];
  EXPECT_NE(std::string::npos, dumps[2].find("vis=[red:0:0,lime:1:1,blue:0:0]")) << dumps[2];
  // A reorder in libobs moves the row with a fresh visibility row.
  EXPECT_NE(std::string::npos, dumps[3].find("sources=[blue,red,lime] libobs-items=[blue,red,lime]")) << dumps[3];
  EXPECT_NE(std::string::npos, dumps[3].find("vis=[blue:0:0,red:0:0,lime:1:1]")) << dumps[3];
  EXPECT_NE(std::string::npos, dumps[4].find("vis=[blue:0:0,red:0:0]")) << dumps[4];
  EXPECT_NE(std::string::npos, log.find("Number of memory leaks: 0\n"));
}

// The properties, filters and interaction windows: one of each kind, titled
// after the scene or source, following libobs, and closed when the scene data
// is cleared.
TEST_F(MainWindowTest, SourceWindowsOpenOneOfEachKindAndCloseWithTheSceneData) {
  auto p = Start(
      "scene-add:W@2500,scene-select:W@2600,item-add:W|pic@2700,"
      "item-add:W|mic|coreaudio_input_capture@2800,filter-add:mic|noise A@2900,"
      "open-properties:pic@3000,open-properties:mic@3100,open-filters:mic@3200,open-interaction:pic@3300,"
      "filter-add:mic|noise B@3400,source-windows-dump@4500,"
      "coll-new:Other@4700,source-windows-dump@5000,close@5500");
  ASSERT_TRUE(p->Wait(90s)) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  // The second properties window replaced the first.
  EXPECT_NE(std::string::npos, log.find("properties window: title=[“W”的属性 - ")) << log;
  const size_t props = log.find("properties window: title=");
  ASSERT_NE(std::string::npos, props);
  const std::string line = log.substr(props, log.find('\n', props) - props);
  EXPECT_NE(std::string::npos, line.find("modal=1")) << line;
  EXPECT_EQ(std::string::npos, line.find("rows=[]")) << line;
  EXPECT_NE(std::string::npos, log.find("filters window: title=[“mic”的滤镜] modal=1 rows=[noise A:1,noise B:1]"))
      << log;
  EXPECT_NE(std::string::npos, log.find("interaction window: title=[与“pic”交互] modal=0 drawn=yes")) << log;
  EXPECT_NE(std::string::npos, log.find("source windows: properties=1 filters=1 interaction=1 visible-dialogs=3"))
      << log;
  EXPECT_NE(std::string::npos, log.find("source windows: properties=0 filters=0 interaction=0 visible-dialogs=0"))
      << log;
  EXPECT_NE(std::string::npos, log.find("Number of memory leaks: 0\n"));
}
// Tabs can be moved: renaming, selecting and removing a scene act on the
// scene's own tab wherever it stands.
TEST_F(MainWindowTest, ScenesKeepTheirOwnTabsAfterTabsAreMoved) {
  auto p = Start(
      "scene-add:A@2500,scene-add:B@2600,scene-add:C@2700,tab-move:3|1@2800,model-dump@2900,"
      "scene-rename:A|A2@3000,scene-select:B@3100,model-dump@3300,"
      "scene-remove@3400,model-dump@3600,close@4200");
  ASSERT_TRUE(p->Wait(90s)) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const std::vector<std::string> dumps = Dumps(log);
  ASSERT_EQ(3u, dumps.size()) << log;
  EXPECT_NE(std::string::npos, dumps[0].find("rows=[场景 1,A,B,C] tabs=[场景 1,C,A,B]")) << dumps[0];
  EXPECT_NE(std::string::npos, dumps[1].find("rows=[场景 1,A2,B,C] tabs=[场景 1,C,A2,B] current-tab=[B] current=[B]"))
      << dumps[1];
  EXPECT_NE(std::string::npos, dumps[2].find("rows=[场景 1,A2,C] tabs=[场景 1,C,A2] current-tab=[C] current=[C]")) << dumps[2];
  EXPECT_NE(std::string::npos, log.find("Number of memory leaks: 0\n"));
}
// In a link-mic process the microphone stays without noise suppression, also
// in a duplicated scene.
TEST_F(MainWindowTest, LinkMicDuplicatesAddNoNoiseFilter) {
  auto p = Start("scene-add:A@2500,scene-select:A@2600,item-add:A|mic|coreaudio_input_capture@2700,"
                 "scene-dup:A 2@2800,model-dump@3100,close@3600",
                 {"--link-mic"});
  ASSERT_TRUE(p->Wait(90s)) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::vector<std::string> dumps = Dumps(Log());
  ASSERT_EQ(1u, dumps.size()) << Log();
  EXPECT_NE(std::string::npos, dumps[0].find("current=[A 2] sources=[mic]")) << dumps[0];
  EXPECT_NE(std::string::npos, dumps[0].find("noise=[]")) << dumps[0];
}
}  // namespace
