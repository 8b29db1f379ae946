// The conference application object in a process of its own (it is the Qt
// application), over a data folder and a per-user folder made for the test.
// With CONF_APP_VARIANT=no-default-locale the data folder has no
// "locale/zh-CN.ini".
#include "startup-dialogs.h"
#include "startup_box_log.h"
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <util/profiler.h>

#include "ConferenceApp.h"
#include "base/command_line.h"
#include "skip_rules.h"

namespace {
namespace fs = std::filesystem;

// Temporary root made by main: "bin" becomes the current folder, "data/studio" holds the locale
// files, "xdg" is the per-user config home and "dialogs.log" collects start-up boxes; all of it is
// removed after the run.
std::string g_root;
// Set only while RUN_ALL_TESTS runs, so every case reaches the one application built in main; null
// before and after.
ConferenceApp* g_app = nullptr;
// Chosen from CONF_APP_VARIANT; each fixture skips its cases on the opposite value, so one process
// runs exactly one of the two groups.
bool g_no_default_locale = false;

// Gives an empty string when the file cannot be opened, so a missing dialog log fails the search
// below instead of throwing.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Counts the activation calls the application forwards, so a case can check how many of each
// arrived.
class RecordingWindow : public QWidget, public IConferenceMainWindow {
 public:
  QWidget* Widget() override { return this; }
  void OnAppActive() override { ++active; }
  void OnAppInactive() override { ++inactive; }
  int active = 0;
  int inactive = 0;
};

class ConferenceAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_no_default_locale) GTEST_SKIP() << "runs with the default locale file";
  }
};

// Defaults are Language "zh-CN" and MaxLogs 100; after the default language is changed to "en-US",
// running the defaults again restores "zh-CN", and with no value set the read falls back to that
// default.
TEST_F(ConferenceAppTest, GlobalConfigDefaults) {
  ASSERT_NE(g_app->GlobalConfig(), nullptr);
  EXPECT_TRUE(fs::exists(g_root + "/xdg/brisko/global.ini"));
  EXPECT_TRUE(fs::is_directory(g_root + "/xdg/brisko/logs"));
  EXPECT_STREQ(config_get_default_string(g_app->GlobalConfig(), "General", "Language"), "zh-CN");
  EXPECT_EQ(config_get_default_uint(g_app->GlobalConfig(), "General", "MaxLogs"), 100u);
  config_set_default_string(g_app->GlobalConfig(), "General", "Language", "en-US");
  EXPECT_TRUE(g_app->InitGlobalConfigDefaults());
  EXPECT_STREQ(config_get_string(g_app->GlobalConfig(), "General", "Language"), "zh-CN");
}

TEST_F(ConferenceAppTest, LocaleComesFromTheSwitchAlone) {
  // Without the switch: zh-CN texts, the member stays empty, and a configured
  // language is not read.
  config_set_string(g_app->GlobalConfig(), "General", "Language", "en-US");
  ASSERT_TRUE(g_app->InitLocale());
  EXPECT_EQ(g_app->GetLocale(), "");
  EXPECT_STREQ(g_app->GetString("Both"), "中文乙");
  const char* key = "No.Such.Key";
  // Compares pointers: an unknown key comes back as the very pointer passed in, not as a copy.
  EXPECT_EQ(g_app->GetString(key), key);

  // en-US.ini holds only "Both", so "Only.Chinese" falls back to the zh-CN text; an unknown locale
  // falls back for both keys.
  struct Case {
    const char* locale;
    const char* both;
    const char* only_chinese;
  } cases[] = {
      {"en-US", "English B", "中文甲"},
      {"xx", "中文乙", "中文甲"},  // no file: the default texts, the start goes on
      {"zh-CN", "中文乙", "中文甲"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    CommandLine::ForCurrentProcess()->AppendSwitchASCII("locale", c.locale);
    ASSERT_TRUE(g_app->InitLocale());  // an earlier lookup is replaced (ASan: no leak)
    EXPECT_EQ(g_app->GetLocale(), c.locale);
    EXPECT_STREQ(g_app->GetString("Both"), c.both);
    EXPECT_STREQ(g_app->GetString("Only.Chinese"), c.only_chinese);
  }
  // Clears the switch and the configured language, so later cases start from the state the first
  // lookup saw.
  CommandLine::ForCurrentProcess()->AppendSwitchASCII("locale", "");
  config_remove_value(g_app->GlobalConfig(), "General", "Language");
}

TEST_F(ConferenceAppTest, ActivationChangesReachTheWindowOnceItExists) {
  ASSERT_EQ(g_app->MainWindow(), nullptr);
  emit g_app->applicationStateChanged(Qt::ApplicationInactive);  // no window yet: ignored
  emit g_app->applicationStateChanged(Qt::ApplicationActive);
  RecordingWindow* window = nullptr;
  ConferenceApp::SetConferenceWindowFactory([&] {
    window = new RecordingWindow;
    return window;
  });
  g_app->ShowConferenceWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(g_app->MainWindow(), window);
  g_app->ShowConferenceWindow();  // once only
  EXPECT_EQ(g_app->MainWindow(), window);
  // The expected counts are cumulative over the steps; Hidden and Suspended change neither count.
  struct Step {
    Qt::ApplicationState state;
    int active;
    int inactive;
  } steps[] = {
      {Qt::ApplicationInactive, 0, 1},
      {Qt::ApplicationActive, 1, 1},
      {Qt::ApplicationHidden, 1, 1},
      {Qt::ApplicationSuspended, 1, 1},
  };
  for (const auto& s : steps) {
    emit g_app->applicationStateChanged(s.state);
    EXPECT_EQ(window->active, s.active);
    EXPECT_EQ(window->inactive, s.inactive);
  }
  delete window;  // the window owns its lifetime; once gone nothing is forwarded
  EXPECT_EQ(g_app->MainWindow(), nullptr);
  emit g_app->applicationStateChanged(Qt::ApplicationActive);
  ConferenceApp::SetConferenceWindowFactory(nullptr);
}

class ConferenceAppNoLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_no_default_locale) GTEST_SKIP() << "runs without the default locale file";
  }
};

TEST_F(ConferenceAppNoLocaleTest, MissingDefaultLocaleIsReportedAndKeysComeBack) {
  // The hook installed in main writes each start-up box to the file named by SORVI_DIALOG_LOG.
  const std::string dialogs = ReadAll(g_root + "/dialogs.log");
  EXPECT_NE(dialogs.find("Failed to find locale/zh-CN.ini"), std::string::npos) << dialogs;
  EXPECT_EQ(g_app->GetTextLookup(), nullptr);
  // With no text lookup loaded, GetString returns the key itself.
  EXPECT_STREQ(g_app->GetString("Both"), "Both");
  ASSERT_NE(g_app->GlobalConfig(), nullptr) << "the start went on";
}

// The zh-CN file holds both keys and the en-US file only one, which is what the locale cases rely
// on; without the default locale only the en-US file is written.
void MakeDataFolder(bool with_default_locale) {
  const std::string data = g_root + "/data/studio";
  fs::create_directories(data + "/locale");
  if (with_default_locale)
    std::ofstream(data + "/locale/zh-CN.ini") << "Only.Chinese=\"中文甲\"\nBoth=\"中文乙\"\n";
  std::ofstream(data + "/locale/en-US.ini") << "Both=\"English B\"\n";
}

}  // namespace

// The folders, the current directory, the environment and the dialog hook are all set before the
// application is built, because AppInit reads them and the cases check what it made.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  pellum::test::InstallSkipRules();
  const char* variant = getenv("CONF_APP_VARIANT");
  g_no_default_locale = variant && std::string(variant) == "no-default-locale";
  char tmpl[] = "/tmp/conf-app-XXXXXX";
  g_root = mkdtemp(tmpl);
  fs::create_directories(g_root + "/bin");
  MakeDataFolder(!g_no_default_locale);
  fs::current_path(g_root + "/bin");
  setenv("XDG_CONFIG_HOME", (g_root + "/xdg").c_str(), 1);
  setenv("SORVI_DIALOG_LOG", (g_root + "/dialogs.log").c_str(), 1);
  SetStartupDialogHook(&LogStartupBoxToFile);
  CommandLine::Init(argc, argv);

  profiler_name_store_t* store = profiler_name_store_create();
  profiler_start();
  int ret = 1;
  {
    ConferenceApp app(argc, argv);
    g_app = &app;
    app.AppInit();
    ret = RUN_ALL_TESTS();
    g_app = nullptr;
  }
  profiler_stop();
  profiler_free();
  profiler_name_store_free(store);
  fs::remove_all(g_root);
  return pellum::test::StatusAfterSkipRules(ret);
}
