/*
 * Checks UpgradeProfileSettings against profiles written into a temporary per-user config folder.
 * Each profile is a basic.ini under brisko/basic/profiles/<name>, and after an upgrade run its
 * keys are read back through the config library. The fixture points XDG_CONFIG_HOME at its own
 * folder and forces portable mode off, so the config path follows that variable. TearDown restores
 * the old value, or its absence.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <util/config-file.h>

#include "paths.h"
#include "profile-upgrade.h"

namespace {
namespace fs = std::filesystem;

// A per-user folder of its own (XDG_CONFIG_HOME) with profiles in it.
class ProfileUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sorvi-profiles-XXXXXX";
    root_ = mkdtemp(tmpl);
    const char* old = getenv("XDG_CONFIG_HOME");
    old_xdg_ = old ? old : "";
    // had_xdg_ tells an unset variable apart from one set to an empty string, so TearDown restores
    // exactly the state it found.
    had_xdg_ = old != nullptr;
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    SetPortableMode(false);
  }
  void TearDown() override {
    if (had_xdg_)
      setenv("XDG_CONFIG_HOME", old_xdg_.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }
  // The folder is created first, and the text is written verbatim as basic.ini; the file's path is
  // returned for Get.
  std::string Profile(const std::string& name, const std::string& ini) {
    std::string dir = root_ + "/brisko/basic/profiles/" + name;
    fs::create_directories(dir);
    std::ofstream(dir + "/basic.ini") << ini;
    return dir + "/basic.ini";
  }
  static std::string Get(const std::string& path, const char* section, const char* key) {
    config_t* c = nullptr;
    if (config_open(&c, path.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS) return "<no file>";
    const char* v = config_get_string(c, section, key);
    std::string out = v ? v : "<none>";
    config_close(c);
    return out;
  }

  std::string root_, old_xdg_;
  bool had_xdg_ = false;
};

TEST_F(ProfileUpgradeTest, FileOutputKeysMoveToPathAndExtension) {
  struct Case { const char* url; const char* path; const char* ext; };
  // The path is the text before the last separator, '\' or '/'. The extension is everything after
  // the first dot of the file name, so "a.b.mp4" gives "b.mp4". Doubled backslashes are escapes in
  // the file and read back as single ones.
  const Case cases[] = {
      {"C:\\\\Users\\\\me\\\\v.flv", "C:\\Users\\me", "flv"},  // escaped in the file
      {"C:/v/a.b.mp4", "C:/v", "b.mp4"},
      {"/home/me/out.mkv", "/home/me", "mkv"},
      {"recording.mp4", "recording.mp4", "mp4"},  // no separator: the path is the whole text
  };
  // n gives each case its own profile name, so no case overwrites an earlier one's file; every run
  // upgrades all profiles present.
  int n = 0;
  for (const Case& c : cases) {
    std::string ini = Profile("P" + std::to_string(n++), std::string("[AdvOut]\nFFURL=") + c.url + "\n");
    UpgradeProfileSettings();
    EXPECT_EQ("<none>", Get(ini, "AdvOut", "FFURL")) << c.url;
    EXPECT_EQ(c.path, Get(ini, "AdvOut", "FFFilePath")) << c.url;
    EXPECT_EQ(c.ext, Get(ini, "AdvOut", "FFExtension")) << c.url;
    EXPECT_EQ("true", Get(ini, "AdvOut", "FFOutputToFile")) << c.url;
  }
}

// A network URL, a file name with no extension, and a profile that already has FFOutputToFile each
// keep FFURL as written.
TEST_F(ProfileUpgradeTest, NetworkUrlsAndFilesWithoutExtensionStay) {
  std::string url = Profile("Net", "[AdvOut]\nFFURL=rtmp://h/app/key\n");
  std::string noext = Profile("NoExt", "[AdvOut]\nFFURL=/home/me/out\n");
  std::string set = Profile("Set", "[AdvOut]\nFFURL=/a/b.mp4\nFFOutputToFile=false\n");
  UpgradeProfileSettings();
  EXPECT_EQ("rtmp://h/app/key", Get(url, "AdvOut", "FFURL"));
  EXPECT_EQ("/home/me/out", Get(noext, "AdvOut", "FFURL"));
  EXPECT_EQ("/a/b.mp4", Get(set, "AdvOut", "FFURL"));
}

// The reconnect keys move to [Output] from the section that matches Mode: SimpleOutput for Simple,
// AdvOut for Advanced. A profile with no Mode is left alone. A profile that also needs the FFURL
// upgrade gets only that one in a run, and gets the reconnect move at the next run.
TEST_F(ProfileUpgradeTest, ReconnectKeysMoveToOutputOneUpgradePerRun) {
  std::string both = Profile("Both",
                             "[Output]\nMode=Simple\n[AdvOut]\nFFURL=/r/x.flv\n"
                             "[SimpleOutput]\nReconnect=false\nRetryDelay=7\nMaxRetries=3\n");
  std::string adv = Profile("Adv", "[Output]\nMode=Advanced\n[AdvOut]\nRetryDelay=11\n[SimpleOutput]\nRetryDelay=5\n");
  std::string none = Profile("None", "[SimpleOutput]\nReconnect=false\n");
  UpgradeProfileSettings();
  EXPECT_EQ("/r", Get(both, "AdvOut", "FFFilePath"));
  EXPECT_EQ("<none>", Get(both, "Output", "RetryDelay"));  // not in the same run
  EXPECT_EQ("11", Get(adv, "Output", "RetryDelay"));
  EXPECT_EQ("<none>", Get(adv, "AdvOut", "RetryDelay"));
  EXPECT_EQ("<none>", Get(adv, "SimpleOutput", "RetryDelay"));  // removed from both sections
  EXPECT_EQ("false", Get(none, "SimpleOutput", "Reconnect"));   // no mode: unchanged

  UpgradeProfileSettings();  // next start
  EXPECT_EQ("false", Get(both, "Output", "Reconnect"));
  EXPECT_EQ("7", Get(both, "Output", "RetryDelay"));
  EXPECT_EQ("3", Get(both, "Output", "MaxRetries"));
  EXPECT_EQ("<none>", Get(both, "SimpleOutput", "Reconnect"));
}

// A profile folder without basic.ini, and a plain file in the profiles folder, are both skipped.
// No ini is created for the empty folder, and the upgrade of the other profiles still goes on.
TEST_F(ProfileUpgradeTest, UnreadableEntriesAreSkipped) {
  fs::create_directories(root_ + "/brisko/basic/profiles/Empty");  // no basic.ini
  std::ofstream(root_ + "/brisko/basic/profiles/file.txt") << "x";
  std::string ok = Profile("Ok", "[AdvOut]\nFFURL=/a/b.mp4\n");
  UpgradeProfileSettings();
  EXPECT_EQ("/a", Get(ok, "AdvOut", "FFFilePath"));
  EXPECT_FALSE(fs::exists(root_ + "/brisko/basic/profiles/Empty/basic.ini"));
}

}  // namespace
