/*
 * Checks the studio's path helpers: where config and data files resolve in portable and per-user
 * modes, how portable mode is detected from switches and a marker file, how names are made
 * file-safe and how an unused file name is picked. Each test runs in a fresh temporary tree with
 * the working directory set to its bin folder, so relative results such as "../config" land inside
 * that tree. Portable mode is a process-wide setting, so TearDown turns it off before the next
 * test can inherit it.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <util/bmem.h>

#include "paths.h"
#include "run-modes.h"

namespace {
namespace fs = std::filesystem;

class PathsTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of tmpl in place and root_ copies the result. With the working
  // directory at root_/bin, "../config" and "../data" mean root_/config and root_/data, and a
  // marker file written at root_ sits one folder above it.
  void SetUp() override {
    char tmpl[] = "/tmp/sorvi-paths-XXXXXX";
    root_ = mkdtemp(tmpl);
    fs::create_directories(root_ + "/bin");
    old_cwd_ = fs::current_path();
    fs::current_path(root_ + "/bin");
  }
  // Portable mode is reset and the old working directory restored before the tree is removed,
  // because the current directory lies inside it.
  void TearDown() override {
    SetPortableMode(false);
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }
  std::string root_;
  fs::path old_cwd_;
};

TEST_F(PathsTest, PortableModeUsesConfigBesideTheExecutablesFolder) {
  SetPortableMode(true);
  char buf[512];
  // GetConfigPath returns the length it wrote: "../config/" is 10 characters, "brisko/" 7 and
  // "logs" 4, so the result is 21.
  EXPECT_EQ(static_cast<int>(std::string("../config/brisko/logs").size()), GetConfigPath(buf, sizeof(buf), "brisko/logs"));
  EXPECT_STREQ("../config/brisko/logs", buf);
  EXPECT_GT(GetConfigPath(buf, sizeof(buf), ""), 0);
  // An empty name gives the config folder itself, with no trailing slash.
  EXPECT_STREQ("../config", buf);
  char small[8];
  EXPECT_LE(GetConfigPath(small, sizeof(small), "brisko/logs"), 0);  // does not fit: failure, not a cut name
  // The pointer form allocates its result, which is released with bfree.
  char* ptr = GetConfigPathPtr("brisko/global.ini");
  ASSERT_NE(nullptr, ptr);
  EXPECT_STREQ("../config/brisko/global.ini", ptr);
  bfree(ptr);

  SetPortableMode(false);
  // Outside portable mode the config root follows XDG_CONFIG_HOME; the variable is unset again so
  // later tests see the inherited environment.
  setenv("XDG_CONFIG_HOME", (root_ + "/xdg").c_str(), 1);
  EXPECT_EQ(root_ + "/xdg/brisko/logs", GetConfigPathString("brisko/logs"));
  unsetenv("XDG_CONFIG_HOME");
}

TEST_F(PathsTest, PortableModeSwitchesAndMarkerFiles) {
  // Only the exact switches "-p" and "--portable" count, in any position; "-P" and "--portable=1"
  // do not.
  struct Case { std::vector<std::string> args; bool portable; };
  const Case cases[] = {
      {{"sorvi"}, false},
      {{"sorvi", "-p"}, true},
      {{"sorvi", "--type=live", "--stand-alone", "-p"}, true},
      {{"sorvi", "--portable"}, true},
      {{"sorvi", "-P"}, false},
      {{"sorvi", "--portable=1"}, false},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    // DetectPortableMode takes char**, so the strings' buffers are passed with const removed; they
    // stay alive for the whole loop body.
    for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    EXPECT_EQ(c.portable, DetectPortableMode(static_cast<int>(argv.size()), argv.data())) << c.args.back();
  }
  char prog[] = "sorvi";
  char* argv[] = {prog};
  // With no switch, an empty marker file one folder above the working directory is enough to turn
  // portable mode on.
  std::ofstream(root_ + "/obs_portable_mode.txt") << "";
  EXPECT_TRUE(DetectPortableMode(1, argv));
}

TEST_F(PathsTest, DataFilesAreUnderTheStudioDataFolder) {
  fs::create_directories(root_ + "/data/studio/locale");
  std::ofstream(root_ + "/data/studio/locale/zh-CN.ini") << "A=\"b\"\n";
  std::string out;
  // Data files resolve under ../data/studio; a file that does not exist yields false.
  EXPECT_TRUE(GetDataFilePath("locale/zh-CN.ini", out));
  EXPECT_EQ("../data/studio/locale/zh-CN.ini", out);
  EXPECT_FALSE(GetDataFilePath("locale/xx.ini", out));
  // Without locale.ini the locale list throws a C string. Once the file exists, the sections come
  // back in file order, each with its Name value, or an empty name when a section has none.
  EXPECT_THROW(GetLocaleNames(), const char*);
  std::ofstream(root_ + "/data/studio/locale.ini") << "[zh-CN]\nName=Chinese\n\n[en-US]\nName=English\n[xx]\n";
  auto names = GetLocaleNames();
  ASSERT_EQ(3u, names.size());
  EXPECT_EQ("zh-CN", names[0].first);
  EXPECT_EQ("English", names[1].second);
  EXPECT_EQ("", names[2].second);
}

// Spaces become underscores, while other punctuation is dropped, even '-' and '.'. A name with
// nothing left becomes "characters_only", and an empty name fails.
TEST_F(PathsTest, FileSafeNames) {
  struct Case { const char* in; const char* out; bool ok; };
  const Case cases[] = {
      {"My Scene (1)", "My_Scene_1", true},
      {"!!!", "characters_only", true},
      {"a_b-c.d", "a_bcd", true},
      {"", "", false},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(c.ok, GetFileSafeName(c.in, out)) << c.in;
    if (c.ok) {
      EXPECT_EQ(c.out, out) << c.in;
    }
  }
}

// The extension is appended with a dot, and numbering starts at 2: Scene.json, then Scene2.json,
// then Scene3.json. With a null extension no dot is added, so an existing "Scene" gives "Scene2".
TEST_F(PathsTest, ClosestUnusedFileName) {
  std::string base = root_ + "/Scene";
  std::string path = base;
  EXPECT_TRUE(GetClosestUnusedFileName(path, "json"));
  EXPECT_EQ(base + ".json", path);
  std::ofstream(base + ".json") << "{}";
  path = base;
  GetClosestUnusedFileName(path, "json");
  EXPECT_EQ(base + "2.json", path);
  std::ofstream(base + "2.json") << "{}";
  path = base;
  GetClosestUnusedFileName(path, "json");
  EXPECT_EQ(base + "3.json", path);
  std::ofstream(base) << "";
  path = base;
  GetClosestUnusedFileName(path, nullptr);
  EXPECT_EQ(base + "2", path);
}

}  // namespace
