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
  EXPECT_NE(std::string::npos, dumps[2].find(",A,B2] current=")) << dumps[2];
  // Duplicating: "A 2" is taken so the answer is refused once; the copy becomes current.
  // The shared microphone carries one noise filter however many scenes hold it.
  EXPECT_NE(std::string::npos, log.find("information: NameExists.Text"));
  EXPECT_NE(std::string::npos, dumps[3].find("rows=[场景 1,A,B2,A 2,A3] tabs=[场景 1,A,B2,A 2,A3] current=[A3] sources=[mic,red]")) << dumps[3];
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
}  // namespace
