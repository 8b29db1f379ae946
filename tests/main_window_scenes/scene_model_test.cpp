// The scene model of the built studio: scene list, tabs and source list
// follow libobs after each change, items added from a worker thread included;
// the remove keys on the focused lists.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "XTestPointer.h"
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
      "scene-add:A,scene-add:B,scene-select:A,"
      "item-add:A|red,item-add:A|blue,item-add:B|green,model-dump,"
      "item-top:A|red,model-dump,"
      "item-remove:A|blue,scene-rename:B|B2,model-dump,"
      "item-add:A|mic|coreaudio_input_capture,item-add:B2|mic,"
      "scene-dup:A 2,scene-select:A,scene-dup:A 2|A3,model-dump,"
      "scene-select:A,scene-remove,model-dump,scene-hotkey:A3,model-dump,close",
      {});
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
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
      "scene-add:V,scene-select:V,item-add:V|red,item-add:V|blue,item-add:V|green,"
      "model-dump,"
      "item-hide:V|blue,item-vis-click:red,source-rename:green|lime,model-dump,"
      "item-drop-top:red,model-dump,"
      "item-top:V|blue,model-dump,"
      "item-remove:V|lime,model-dump,close");
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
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
      "scene-add:W,scene-select:W,item-add:W|pic,"
      "item-add:W|mic|coreaudio_input_capture,filter-add:mic|noise A,"
      "open-properties:pic,open-properties:mic,open-filters:mic,open-interaction:pic,"
      "filter-add:mic|noise B,source-windows-dump,"
      "coll-new:Other,source-windows-dump,close");
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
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
      "scene-add:A,scene-add:B,scene-add:C,tab-move:3|1,model-dump,"
      "scene-rename:A|A2,scene-select:B,model-dump,"
      "scene-remove,model-dump,close");
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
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
  auto p = Start("scene-add:A,scene-select:A,item-add:A|mic|coreaudio_input_capture,"
                 "scene-dup:A 2,model-dump,close",
                 {"--link-mic"});
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::vector<std::string> dumps = Dumps(Log());
  ASSERT_EQ(1u, dumps.size()) << Log();
  EXPECT_NE(std::string::npos, dumps[0].find("current=[A 2] sources=[mic]")) << dumps[0];
  EXPECT_NE(std::string::npos, dumps[0].find("noise=[]")) << dumps[0];
}
}  // namespace

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

// Delete and Backspace pressed through the X server on the focused scene and
// source lists remove the selected scene and source: the remove actions sit
// on the lists, whose focus their shortcuts need.
TEST_F(MainWindowTest, DeleteAndBackspaceOnTheFocusedListsRemoveTheSceneAndTheSource) {
  const std::string tapped = home_ + "/tapped-";
  auto p = Start(
      "scene-add:K,scene-add:D,scene-select:K,item-add:K|red,item-add:K|blue,scene-select:D,"
      "list-focus:scenes,until-list-focused:scenes,focus-dump,until-file:" + tapped + "scenes,"
      "until-list-rows:scenes|2,model-dump,"
      "scene-select:K,list-focus:sources,until-list-focused:sources,focus-dump,until-file:" + tapped + "sources,"
      "until-list-rows:sources|1,model-dump,close",
      {"--obs-scene"});
  const struct {
    const char* list;
    unsigned long keysym;
  } presses[] = {{"scenes", 0xffff /* Delete */}, {"sources", 0xff08 /* BackSpace */}};
  for (const auto& press : presses) {
    SCOPED_TRACE(press.list);
    ASSERT_TRUE(WaitUntil(
        [&] { return Log().find(std::string("keyboard focus: ") + press.list + " active=1") != std::string::npos; },
        limit_.Left()))
        << Log();
    FakeKeyTap(press.keysym);
    std::ofstream(tapped + press.list) << "";
  }
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const std::vector<std::string> dumps = Dumps(log);
  ASSERT_EQ(2u, dumps.size()) << log;
  EXPECT_EQ(std::string::npos, log.find("did not settle")) << log;
  EXPECT_NE(std::string::npos, dumps[0].find("rows=[场景 1,K] ")) << dumps[0];
  EXPECT_NE(std::string::npos, dumps[1].find("current=[K] sources=[red] libobs-items=[red]")) << dumps[1];
}

}  // namespace
