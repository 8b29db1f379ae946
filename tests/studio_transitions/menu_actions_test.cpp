// The main window's menu and list actions, driven as a user would (form
// actions, slots, the list editors), checked against what libobs holds.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "main_window_fixture.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

// The n-th log line starting with `start` (0-based), without the prefix.
std::string NthLine(const std::string& log, const std::string& start, int n) {
  size_t at = std::string::npos;
  for (size_t from = 0; n >= 0; n--) {
    at = log.find(start, from);
    if (at == std::string::npos) return std::string();
    from = at + 1;
  }
  return log.substr(at + start.size(), log.find('\n', at) - at - start.size());
}

class MenuActionsTest : public MainWindowTest {
 protected:
  std::string Run(const std::vector<std::string>& steps) {
    std::string actions;
    for (const std::string& step : steps) actions += step + ",";
    actions += "close";
    auto p = Start(actions, {"--locale=en-US"});
    EXPECT_TRUE(p->Wait(limit_.Left()));
    EXPECT_EQ(0, p->exit_code());
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Number of memory leaks: 0\n"));
    return log;
  }
};

TEST_F(MenuActionsTest, SceneOrderMovesOnlyTheListAndStopsAtTheEnds) {
  const std::string log = Run({"scene-add:A", "scene-add:B", "scene-add:C", "scene-switch:C", "model-dump",
                               "menu:actionSceneUp", "model-dump", "slot:MoveSceneToTop", "model-dump",
                               "menu:actionSceneUp", "model-dump", "slot:MoveSceneToBottom", "model-dump",
                               "menu:actionSceneDown", "model-dump", "transitions-dump"});
  const char* expected[] = {"rows=[Scene 1,A,B,C] tabs=[Scene 1,A,B,C] current-tab=[C] current=[C]",
                            "rows=[Scene 1,A,C,B] tabs=[Scene 1,A,B,C] current-tab=[C] current=[C]",
                            "rows=[C,Scene 1,A,B] tabs=[Scene 1,A,B,C] current-tab=[C] current=[C]",
                            "rows=[C,Scene 1,A,B] tabs=[Scene 1,A,B,C] current-tab=[C] current=[C]",   // top: no move
                            "rows=[Scene 1,A,B,C] tabs=[Scene 1,A,B,C] current-tab=[C] current=[C]",
                            "rows=[Scene 1,A,B,C] tabs=[Scene 1,A,B,C] current-tab=[C] current=[C]"};  // bottom: no move
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(0u, NthLine(log, "model: ", i).find(expected[i])) << i << ": " << NthLine(log, "model: ", i);
  // Moving rows never changed the program scene.
  EXPECT_NE(std::string::npos, NthLine(log, "transitions: items=", 0).find("program=C")) << log;
}

TEST_F(MenuActionsTest, AddRenameAndRemoveScenesActOnLibobs) {
  const std::string log = Run({"scene-add-numbered:2", "menu:actionAddScene", "model-dump",
                               "scene-rename-edit:Renamed", "model-dump", "scene-rename-edit:", "scene-add:A",
                               "scene-rename-edit:A", "model-dump", "menu:actionRemoveScene",
                               "until-log:'Renamed' destroyed", "model-dump"});
  // "Scene 2" is taken: one name-exists box, then "Scene 3", made current.
  EXPECT_EQ(0u, NthLine(log, "model: ", 0).find("rows=[Scene 1,Scene 2,Scene 3] tabs=[Scene 1,Scene 2,Scene 3] "
                                                "current-tab=[Scene 3] current=[Scene 3]"))
      << NthLine(log, "model: ", 0);
  const std::string renamed = NthLine(log, "model: ", 1);
  EXPECT_EQ(0u, renamed.find("rows=[Scene 1,Scene 2,Renamed] tabs=[Scene 1,Scene 2,Renamed] current-tab=[Renamed] current=[Renamed]"))
      << renamed;
  EXPECT_NE(std::string::npos, renamed.find("libobs-scenes=[Renamed,Scene 1,Scene 2]")) << renamed;
  // Empty and taken names are refused and the row keeps its name.
  EXPECT_NE(std::string::npos, log.find("information: NoNameEntered.Text")) << log;
  EXPECT_NE(std::string::npos, log.find("information: NameExists.Text"));
  EXPECT_EQ(0u, NthLine(log, "model: ", 2).find("rows=[Scene 1,Scene 2,Renamed,A] tabs=[Scene 1,Scene 2,Renamed,A] "
                                                "current-tab=[Renamed] current=[Renamed]"))
      << NthLine(log, "model: ", 2);
  // Removed: the program's fade away from it has ended, so libobs freed it.
  const std::string removed = NthLine(log, "model: ", 3);
  EXPECT_EQ(std::string::npos, removed.find("Renamed")) << removed;
  EXPECT_NE(std::string::npos, removed.find("libobs-scenes=[A,Scene 1,Scene 2]")) << removed;
}

TEST_F(MenuActionsTest, SourceOrderSelectionRenameAndRemoveActOnLibobs) {
  const std::string log =
      Run({"scene-add:S", "scene-switch:S", "item-add:S|i1|color_source", "item-add:S|i2|color_source",
           "item-add:S|i3|color_source", "item-select:i1", "menu:actionMoveToTop", "model-dump",
           "menu:actionSourceDown", "model-dump", "menu:actionMoveToBottom", "model-dump", "item-select:i2",
           "items-dump", "item-rename-edit:Logo", "model-dump", "item-select:Logo", "menu:actionRemoveSource",
           "model-dump"});
  EXPECT_NE(std::string::npos, NthLine(log, "model: ", 0).find("libobs-items=[i1,i3,i2]")) << log;
  EXPECT_NE(std::string::npos, NthLine(log, "model: ", 1).find("sources=[i3,i1,i2] libobs-items=[i3,i1,i2]"))
      << NthLine(log, "model: ", 1);
  EXPECT_NE(std::string::npos, NthLine(log, "model: ", 2).find("libobs-items=[i3,i2,i1]"));
  // The list selection is pushed into libobs: only i2 selected.
  const std::string items = NthLine(log, "items: ", 0);
  EXPECT_NE(std::string::npos, items.find("i2{sel=1")) << items;
  EXPECT_NE(std::string::npos, items.find("i1{sel=0")) << items;
  EXPECT_NE(std::string::npos, items.find("i3{sel=0")) << items;
  EXPECT_NE(std::string::npos, NthLine(log, "model: ", 3).find("libobs-items=[i3,Logo,i1]"))
      << NthLine(log, "model: ", 3);
  // The renamed row keeps its visibility toggle, now showing the new name.
  EXPECT_NE(std::string::npos, NthLine(log, "model: ", 3).find("vis=[i3:1:1,Logo:1:1,i1:1:1]"))
      << NthLine(log, "model: ", 3);
  EXPECT_NE(std::string::npos, NthLine(log, "model: ", 4).find("sources=[i3,i1] libobs-items=[i3,i1]"))
      << NthLine(log, "model: ", 4);
}

TEST_F(MenuActionsTest, TransformsOfTheSelectedItem) {
  WriteProfile("[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=640\nOutputCY=360\n");
  const std::string log = Run(
      {"scene-add:S", "scene-switch:S", "item-add:S|a|color_source", "item-add:S|b|color_source", "item-select:a",
       "menu:actionRotate90CW", "items-dump", "menu:actionRotate90CW", "menu:actionRotate90CW",
       "menu:actionRotate90CW", "items-dump", "menu:actionFlipHorizontal", "items-dump", "menu:actionResetTransform",
       "slot:NudgeRight", "slot:NudgeDown", "items-dump", "menu:actionFitToScreen", "items-dump",
       "menu:actionResetTransform", "menu:actionStretchToScreen", "items-dump", "menu:actionResetTransform",
       "menu:actionRotate90CCW", "menu:actionCenterToScreen", "items-dump"});
  // A 1280x720 item turned a quarter keeps its box's top-left corner at 0,0.
  EXPECT_NE(std::string::npos, NthLine(log, "items: ", 0).find("a{sel=1 pos=720.0,0.0 rot=90.0")) << log;
  // Four quarter turns: back to 0 degrees in the same place.
  EXPECT_NE(std::string::npos, NthLine(log, "items: ", 1).find("a{sel=1 pos=0.0,0.0 rot=0.0"))
      << NthLine(log, "items: ", 1);
  EXPECT_NE(std::string::npos, NthLine(log, "items: ", 2).find("a{sel=1 pos=1280.0,0.0 rot=0.0 scale=-1.00,1.00"))
      << NthLine(log, "items: ", 2);
  EXPECT_NE(std::string::npos, NthLine(log, "items: ", 3).find("a{sel=1 pos=1.0,1.0 rot=0.0 scale=1.00,1.00 bounds=0"))
      << NthLine(log, "items: ", 3);
  EXPECT_NE(std::string::npos, NthLine(log, "items: ", 4).find("a{sel=1 pos=0.0,0.0 rot=0.0 scale=1.00,1.00 bounds=2:1280x720"))
      << NthLine(log, "items: ", 4);
  EXPECT_NE(std::string::npos, NthLine(log, "items: ", 5).find("bounds=1:1280x720")) << NthLine(log, "items: ", 5);
  // A quarter turn back then centred: the 720x1280 box's centre is the canvas centre.
  EXPECT_NE(std::string::npos, NthLine(log, "items: ", 6).find("a{sel=1 pos=280.0,1000.0 rot=-90.0"))
      << NthLine(log, "items: ", 6);
  // The other item was never selected and never moved.
  EXPECT_NE(std::string::npos, NthLine(log, "items: ", 6).find("b{sel=0 pos=0.0,0.0 rot=0.0")) << log;
}

TEST_F(MenuActionsTest, SourceMenuIsRefusedForAudioCaptureRowsAndSceneMenuListsMonitors) {
  const std::string log = Run({"scene-add:S", "scene-switch:S", "item-add:S|pic|color_source",
                               "item-add:S|mic|coreaudio_input_capture", "item-select:pic", "source-menu-dump",
                               "item-select:mic", "source-menu-dump", "scene-menu-dump"});
  const std::string pic = NthLine(log, "source-menu-dump: ", 0);
  EXPECT_EQ(0u, pic.find("[Remove;")) << pic;
  EXPECT_NE(std::string::npos, pic.find("Move Up")) << pic;
  EXPECT_NE(std::string::npos, pic.find(";Properties]")) << pic;
  EXPECT_EQ("[]", NthLine(log, "source-menu-dump: ", 1));
  const std::string scene = NthLine(log, "scene-menu-dump: ", 0);
  EXPECT_EQ(0u, scene.find("[Add;Duplicate;Rename;Remove;Order/Move Up;Order/Move Down;Order/Move to Top;"
                           "Order/Move to Bottom;Fullscreen Projector (Scene)/Display 0: 1440x900 @ 0,0;Filters]"))
      << scene;
}

TEST_F(MenuActionsTest, AddSourceTransformAndAudioWindowsAndPreviewSwitch) {
  const std::string log =
      Run({"scene-add:S", "scene-switch:S", "source-add-menu:color_source||Logo", "model-dump",
           "source-windows-dump", "source-add:color_source|Logo|Card", "model-dump", "properties-button:ok",
           "menu:actionEditTransform", "menu:actionEditTransform",
           "menu:actionAdvAudioProperties", "menu:actionAdvAudioProperties", "windows-dump", "slot:TogglePreview",
           "windows-dump", "slot:TogglePreview", "windows-dump"});
  // The menu's entry opens the source-selection dialog (no name prompt); an
  // empty name is refused; the source joins the current scene on top and its
  // properties window opens.
  EXPECT_NE(std::string::npos, log.find("test answers: OBSBasicSourceSelect")) << log;
  EXPECT_EQ(std::string::npos, log.find("test answers: NameDialog")) << log;
  EXPECT_NE(std::string::npos, log.find("information: NoNameEntered.Text")) << log;
  EXPECT_NE(std::string::npos, NthLine(log, "source windows: ", 0).find("properties=1 ")) << log;
  EXPECT_NE(std::string::npos, NthLine(log, "model: ", 0).find("sources=[Logo] libobs-items=[Logo]"))
      << NthLine(log, "model: ", 0);
  EXPECT_NE(std::string::npos, log.find("information: NameExists.Text"));
  EXPECT_NE(std::string::npos, NthLine(log, "model: ", 1).find("sources=[Card,Logo] libobs-items=[Card,Logo]"))
      << NthLine(log, "model: ", 1);
  // One transform window and one audio window, however often they are asked for.
  // (The first "windows: " line is the source windows' dump.)
  EXPECT_EQ("[OBSBasicAdvAudio,OBSBasicTransform] preview-shown=1", NthLine(log, "windows: ", 1));
  EXPECT_EQ("[OBSBasicAdvAudio,OBSBasicTransform] preview-shown=0", NthLine(log, "windows: ", 2));
  EXPECT_EQ("[OBSBasicAdvAudio,OBSBasicTransform] preview-shown=1", NthLine(log, "windows: ", 3));
}

}  // namespace

namespace {
// The folder actions open the folder the output mode and the configuration
// name (the system file browser itself is outside the test).
TEST_F(MenuActionsTest, FolderActionsOpenTheFoldersOfTheModeAndTheConfiguration) {
  struct Case {
    const char* mode;
    const char* recordings;
  };
  for (const Case& c : {Case{"Advanced", "/rec-adv"}, Case{"Simple", "/rec-simple"}, Case{"advanced", "/rec-simple"}}) {
    SCOPED_TRACE(c.mode);
    // The English start names its first profile "Untitled".
    const fs::path profile = fs::path(Brisko()) / "basic" / "profiles" / "Untitled";
    fs::create_directories(profile);
    std::ofstream(profile / "basic.ini") << "[Output]\nMode=" << c.mode << "\n[AdvOut]\nRecFilePath=" << home_
                                         << "/rec-adv\n[SimpleOutput]\nFilePath=" << home_ << "/rec-simple\n";
    const std::string log = Run({"menu:actionShow_Recordings", "menu:actionShowLogs", "menu:actionShowSettingsFolder",
                                 "menu:actionShowProfileFolder"});
    EXPECT_EQ(home_ + c.recordings, NthLine(log, "opening folder ", 0)) << log;
    EXPECT_EQ(Brisko() + "/logs", NthLine(log, "opening folder ", 1));
    EXPECT_EQ(Brisko(), NthLine(log, "opening folder ", 2));
    EXPECT_EQ(profile.string(), NthLine(log, "opening folder ", 3));
    fs::remove_all(Brisko());
  }
}
}  // namespace
