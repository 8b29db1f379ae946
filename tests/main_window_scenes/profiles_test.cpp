// Profiles of the built studio: switching resets video, service, outputs and
// hotkeys to the other profile; new, duplicate, rename and remove keep the
// profile folders and global.ini right.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "main_window_fixture.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

std::string Key(const std::string& ini, const std::string& key) {
  const size_t at = ini.find("\n" + key + "=");
  if (at == std::string::npos) return "";
  const size_t start = at + key.size() + 2;
  return ini.substr(start, ini.find('\n', start) - start);
}

class ProfilesTest : public MainWindowTest {
 protected:
  fs::path Profiles() const { return fs::path(Brisko()) / "basic" / "profiles"; }
  void WriteSecond() {
    fs::create_directories(Profiles() / "Second");
    std::ofstream(Profiles() / "Second" / "basic.ini")
        << "[General]\nName=Second\n[Video]\nBaseCX=640\nBaseCY=360\nOutputCX=640\nOutputCY=360\nFPSType=1\n"
           "FPSInt=30\n[Hotkeys]\nOBSBasic.Transition={\"bindings\":[{\"key\":\"OBS_KEY_F9\"}]}\n"
           "OBSBasic.TogglePreviewProgram=not json\n";
    fs::create_directories(Profiles() / "Second" / "sub");
    std::ofstream(Profiles() / "Second" / "sub" / "x.txt") << "x";
  }
};

TEST_F(ProfilesTest, SwitchingResetsVideoServiceOutputsAndHotkeys) {
  WriteProfile("[General]\nName=First\n[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=1280\nOutputCY=720\n"
               "FPSType=1\nFPSInt=25\n");
  WriteSecond();
  auto p = Start("key-press:OBS_KEY_F9,prof-switch:Second,prof-switch:Second,"
                 "key-press:OBS_KEY_F9,close");
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const size_t switched = log.find("Switched to profile 'Second' (Second)");
  ASSERT_NE(std::string::npos, switched) << log;
  EXPECT_EQ(1u, Count(log, "Switched to profile"));
  const std::string before = log.substr(0, switched), after = log.substr(switched);
  EXPECT_NE(std::string::npos, before.find("video reset: base 1280x720, output 1280x720, 25/1 fps"));
  EXPECT_NE(std::string::npos, before.find("video reset: base 640x360, output 640x360, 30/1 fps")) << before;
  // Video, then the service, outputs and hotkeys, in that order.
  const size_t video = before.rfind("video reset: base 640x360");
  const size_t hotkeys = before.rfind("hotkey OBSBasic.Transition: 1 bindings");
  ASSERT_NE(std::string::npos, hotkeys) << before;
  const size_t service = before.rfind("streaming service re-created for the profile (rtmp_custom)");
  ASSERT_NE(std::string::npos, service) << before;
  EXPECT_LT(video, service);
  EXPECT_LT(service, hotkeys);
  EXPECT_NE(std::string::npos, before.find("hotkey OBSBasic.TogglePreviewProgram: 0 bindings", video));
  // F9 does nothing in the first profile and triggers the transition hotkey in the second.
  EXPECT_EQ(1u, Count(log, "hotkey pressed: OBSBasic.Transition")) << log;
  EXPECT_NE(std::string::npos, after.find("hotkey pressed: OBSBasic.Transition"));
  const std::string global = ReadFile(Brisko() + "/global.ini");
  EXPECT_EQ("Second", Key(global, "ProfileDir")) << global;
  EXPECT_EQ("Second", Key(global, "Profile")) << global;
  EXPECT_NE(std::string::npos, log.find("Number of memory leaks: 0\n"));
}

TEST_F(ProfilesTest, NewDuplicateRenameAndRemoveKeepFoldersRight) {
  WriteProfile("[General]\nName=First\n[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=1280\nOutputCY=720\n"
               "FPSType=1\nFPSInt=25\n");
  WriteSecond();
  auto p = Start(
      "prof-switch:Second,"
      "prof-dup:Second|second,"   // an exact clash is refused; another case is accepted
      "prof-new:../Se.cond,"      // same safe folder name → a number, inside the profiles folder
      "prof-rename:Renamed,"
      "prof-remove,"
      "close");
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("information: NameExists.Text"));
  EXPECT_NE(std::string::npos, log.find("Created profile 'second' (duplicate, second)")) << log;
  // Only the files of the folder are copied.
  EXPECT_TRUE(fs::exists(Profiles() / "second" / "basic.ini"));
  EXPECT_FALSE(fs::exists(Profiles() / "second" / "sub"));
  EXPECT_NE(std::string::npos, ReadFile((Profiles() / "second" / "basic.ini").string()).find("FPSInt=30"));
  EXPECT_NE(std::string::npos, log.find("Created profile '../Se.cond' (clean, Second2)")) << log;
  EXPECT_FALSE(fs::exists(fs::path(Brisko()) / "basic" / "Second2"));
  // Renaming the clean profile: one folder with the new name, the old one gone.
  EXPECT_NE(std::string::npos, log.find("Removed profile '../Se.cond' (Second2)")) << log;
  EXPECT_FALSE(fs::exists(Profiles() / "Second2"));
  // Removing "Renamed" switches to the first other profile, then deletes the folder.
  EXPECT_FALSE(fs::exists(Profiles() / "Renamed"));
  const size_t removed = log.find("Removed profile 'Renamed' (Renamed)");
  ASSERT_NE(std::string::npos, removed) << log;
  const std::string global = ReadFile(Brisko() + "/global.ini");
  const std::string dir = Key(global, "ProfileDir");
  EXPECT_TRUE(fs::exists(Profiles() / dir / "basic.ini")) << global;
  EXPECT_NE("Renamed", dir);
  EXPECT_NE(std::string::npos, log.find("Number of memory leaks: 0\n"));
}
// Failure and refusal paths: nothing changes unless a new profile was made.
TEST_F(ProfilesTest, RefusedAndFailedChangesLeaveTheProfileAsItWas) {
  WriteProfile("[General]\nName=First\n[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=1280\nOutputCY=720\n"
               "FPSType=1\nFPSInt=25\n");
  const std::string longName(300, 'x');
  auto p = Start(
      "prof-dump,"
      "prof-remove,"              // the only profile folder: nothing
      "prof-rename:,"             // an empty name is refused, then the prompt is cancelled
      "prof-rename:First,"        // the unchanged name is refused, then cancelled
      "prof-dump,"
      "prof-new:" + longName + "," // a name too long for a folder name is shortened
      "prof-dump,close");
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  // global.ini names the profile "未命名" while its basic.ini says "First": the
  // one folder is still the current one, so removing finds no other profile.
  EXPECT_EQ(2u, Count(log, "profiles menu: [First] remove=0")) << log;
  EXPECT_NE(std::string::npos, log.find("information: NoNameEntered.Text"));
  EXPECT_NE(std::string::npos, log.find("information: NameExists.Text"));
  EXPECT_EQ(std::string::npos, log.find("Removed profile")) << log;
  EXPECT_EQ(std::string::npos, log.find("Switched to profile")) << log;
  EXPECT_TRUE(fs::exists(Profiles() / "未命名" / "basic.ini"));
  // The long name became a folder that can be written, and it is current.
  const std::string shortened(200, 'x');
  EXPECT_NE(std::string::npos, log.find("Created profile '" + longName + "' (clean, " + shortened + ")")) << log;
  EXPECT_TRUE(fs::exists(Profiles() / shortened / "basic.ini"));
  EXPECT_NE(std::string::npos, log.find("profiles menu: [" + longName + "*,First] remove=1")) << log;
  const std::string global = ReadFile(Brisko() + "/global.ini");
  EXPECT_EQ(shortened, Key(global, "ProfileDir")) << global;
}

// A folder without General/Name is listed under its folder name; removing
// the current profile switches first, deletes its files and keeps a folder
// that still holds a sub-folder.
TEST_F(ProfilesTest, UnnamedFolderIsListedAndRemovalKeepsSubFolders) {
  WriteProfile("[General]\nName=First\n");
  WriteSecond();
  fs::create_directories(Profiles() / "Plain");
  std::ofstream(Profiles() / "Plain" / "basic.ini") << "[Video]\nBaseCX=640\nBaseCY=360\n";
  fs::create_directories(Profiles() / "NotAProfile");
  auto p = Start("prof-dump,prof-switch:Plain,prof-switch:Second,prof-remove,prof-dump,"
                 "close");
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("Switched to profile 'Plain' (Plain)")) << log;
  EXPECT_NE(std::string::npos, log.find("Removed profile 'Second' (Second)")) << log;
  // The folder's files are gone, its sub-folder (and so the folder) stays.
  EXPECT_FALSE(fs::exists(Profiles() / "Second" / "basic.ini"));
  EXPECT_TRUE(fs::exists(Profiles() / "Second" / "sub" / "x.txt"));
  const std::string global = ReadFile(Brisko() + "/global.ini");
  const std::string dir = Key(global, "ProfileDir");
  EXPECT_NE("Second", dir);
  EXPECT_TRUE(fs::exists(Profiles() / dir / "basic.ini")) << global;
  EXPECT_EQ(std::string::npos, log.find("NotAProfile")) << log;
}
// Bindings saved to a profile come back with it: bound and saved in the
// first profile, gone in the second, there again after switching back.
TEST_F(ProfilesTest, SavedHotkeyBindingsReturnWithTheirProfile) {
  WriteProfile("[General]\nName=First\n");
  fs::create_directories(Profiles() / "Second");
  std::ofstream(Profiles() / "Second" / "basic.ini") << "[General]\nName=Second\n";
  auto p = Start("hotkey-bind:OBSBasic.Transition|OBS_KEY_F4,key-press:OBS_KEY_F4,"
                 "prof-switch:Second,key-press:OBS_KEY_F4,"
                 "prof-switch:First,key-press:OBS_KEY_F4,close");
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("hotkey bindings saved to the profile")) << log;
  const std::string ini = ReadFile((Profiles() / "未命名" / "basic.ini").string());
  EXPECT_NE(std::string::npos, ini.find("OBSBasic.Transition={\"bindings\":[{\"key\":\"OBS_KEY_F4\"}]}")) << ini;
  // Pressed in First, not in Second, and in First again.
  EXPECT_EQ(2u, Count(log, "hotkey pressed: OBSBasic.Transition on the UI thread")) << log;
  const size_t second = log.find("Switched to profile 'Second'");
  const size_t back = log.find("Switched to profile 'First'");
  ASSERT_NE(std::string::npos, second);
  ASSERT_NE(std::string::npos, back);
  EXPECT_EQ(1u, Count(log.substr(0, second), "hotkey pressed: OBSBasic.Transition"));
  EXPECT_EQ(0u, Count(log.substr(second, back - second), "hotkey pressed: OBSBasic.Transition"));
  EXPECT_EQ(std::string::npos, ini.find("\n\n\n")) << ini;
}
}  // namespace
