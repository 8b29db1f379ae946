// The studio's locale files give every text the scene model, the collection
// and profile menus and the hotkeys ask for, in English and in Chinese, with
// the place markers the code replaces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

// Splits each line at its first '=', so a value may itself hold '='. Lines without '=' are
// skipped, and a key seen twice keeps its later value. A file that cannot be opened gives an empty
// map, which the test's first assertion stops on.
std::map<std::string, std::string> ReadLocale(const std::string& name) {
  // Without PELLUM_SOURCE_DIR the path is taken relative to the working directory.
  const char* source = getenv("PELLUM_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/data/studio/locale/" + name);
  std::map<std::string, std::string> texts;
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    // One pair of surrounding quotes is stripped. A quoted Mute becomes Mute, and a value of two
    // quotes becomes empty, which the test then rejects. A single quote character is shorter than
    // two, so it stays as it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    texts[line.substr(0, eq)] = value;
  }
  return texts;
}

// Each key must be present and non-empty in both locale files and contain its marker. An empty
// marker always passes, since find("") returns 0.
TEST(SceneLocaleTexts, EveryKeyIsTranslatedWithItsMarkers) {
  const struct {
    const char* key;
    const char* marker;
  } keys[] = {
      {"Basic.Main.DefaultSceneName.Text", "%1"}, {"ConfirmRemove.Text", "$1"},
      {"ConfirmRemove.Title", ""},                {"Basic.Main.AddSceneDlg.Title", ""},
      {"Basic.Main.AddSceneDlg.Text", ""},        {"NoNameEntered.Title", ""},
      {"NoNameEntered.Text", ""},                 {"NameExists.Title", ""},
      {"NameExists.Text", ""},                    {"Basic.PropertiesWindow", "%1"},
      {"Basic.Filters.Title", "%1"},              {"Basic.InteractionWindow", "%1"},
      {"Basic.MainMenu.SceneCollection", ""},     {"Basic.MainMenu.Profile", ""},
      {"New", ""},                                {"Duplicate", ""},
      {"Rename", ""},                             {"Remove", ""},
      {"Basic.Main.AddSceneCollection.Title", ""}, {"Basic.Main.RenameSceneCollection.Title", ""},
      {"Basic.Main.AddSceneCollection.Text", ""}, {"AddProfile.Title", ""},
      {"AddProfile.Text", ""},                    {"RenameProfile.Title", ""},
      {"Basic.Hotkeys.StartStreaming", ""},       {"Basic.Hotkeys.StopStreaming", ""},
      {"Basic.Hotkeys.StartRecording", ""},       {"Basic.Hotkeys.StopRecording", ""},
      {"Basic.Hotkeys.SelectScene", ""},          {"Basic.Main.ForceStopStreaming", ""},
      {"Basic.TogglePreviewProgramMode", ""},     {"Transition", ""},
      {"DesktopAudioDevice1", ""},                {"DesktopAudioDevice2", ""},
      {"AuxAudioDevice1", ""},                    {"AuxAudioDevice2", ""},
      {"AuxAudioDevice3", ""},                    {"Mute", ""},
      {"Unmute", ""},                             {"Push-to-mute", ""},
      {"Push-to-talk", ""},                       {"SceneItemShow", "%1"},
      {"SceneItemHide", "%1"},                    {"Hotkeys.NumpadNum", "%1"},
      {"Hotkeys.AppleKeypadNum", "%1"},           {"Hotkeys.MouseButton", "%1"},
      {"Hotkeys.Insert", ""},                     {"Hotkeys.Space", ""},
  };
  for (const char* file : {"en-US.ini", "zh-CN.ini"}) {
    const auto texts = ReadLocale(file);
    ASSERT_FALSE(texts.empty()) << file;
    for (const auto& k : keys) {
      auto it = texts.find(k.key);
      // An ASSERT here ends the whole test at the first missing key, so later keys and the second
      // file go unchecked.
      ASSERT_NE(texts.end(), it) << file << " lacks " << k.key;
      EXPECT_FALSE(it->second.empty()) << file << " " << k.key;
      EXPECT_NE(std::string::npos, it->second.find(k.marker)) << file << " " << k.key << " lacks " << k.marker;
    }
  }
  // The device texts name the keys of the collection file: they must differ.
  const auto zh = ReadLocale("zh-CN.ini");
  // at() cannot throw here: the loop above has already asserted that every key exists in
  // zh-CN.ini.
  EXPECT_NE(zh.at("DesktopAudioDevice1"), zh.at("DesktopAudioDevice2"));
  EXPECT_NE(zh.at("AuxAudioDevice1"), zh.at("AuxAudioDevice2"));
}
}  // namespace
