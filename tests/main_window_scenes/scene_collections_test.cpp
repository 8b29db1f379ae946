// Scene collections of the built studio: names to safe file names, clashes,
// new, duplicate, rename, remove and switch, and the keys that follow the
// collection shown.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <fstream>
#include <string>

#include "main_window_fixture.h"
#include "paths.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

TEST(SceneCollectionNames, SafeFileNamesNeverLeaveTheFolder) {
  const struct {
    const char* name;
    const char* safe;
  } cases[] = {
      {"My Coll", "My_Coll"},          {"../../evil", "evil"},       {"a/b\\c", "abc"},
      {"..", "characters_only"},       {"/", "characters_only"},     {"Szene 1", "Szene_1"},
      {"x\ty", "x_y"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(GetFileSafeName(c.name, out)) << c.name;
    EXPECT_EQ(c.safe, out) << c.name;
    EXPECT_EQ(std::string::npos, out.find('/')) << c.name;
  }
  std::string out;
  EXPECT_FALSE(GetFileSafeName("", out));
}

std::string Key(const std::string& ini, const std::string& key) {
  const size_t at = ini.find("\n" + key + "=");
  if (at == std::string::npos) return "";
  const size_t start = at + key.size() + 2;
  return ini.substr(start, ini.find('\n', start) - start);
}

TEST_F(MainWindowTest, CollectionsAddDuplicateRenameRemoveAndSwitch) {
  auto p = Start(
      "coll-dump,"
      "coll-remove,"
      "coll-new:My Coll,"
      "coll-dump,"
      "coll-new:My Coll|My_Coll,"
      "coll-dup:Dup Coll,"
      "save-twice,"
      "coll-rename:Renamed,"
      "coll-new:../../../evil,"
      "coll-switch:Renamed,"
      "coll-remove,"
      "coll-switch:My_Coll,"
      "coll-switch:My_Coll,"
      "close");
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const fs::path scenes = fs::path(Brisko()) / "basic" / "scenes";

  // One collection: removing does nothing.
  EXPECT_EQ(1u, Count(log, "Removed scene collection"));
  EXPECT_TRUE(fs::exists(scenes / "未命名.json"));
  EXPECT_NE(std::string::npos, log.find("collections menu: [未命名*] remove=0")) << log;
  EXPECT_NE(std::string::npos, log.find("collections menu: [My Coll*,未命名] remove=1")) << log;

  // "My Coll" → My_Coll.json holding a default scene under its display name.
  EXPECT_NE(std::string::npos, log.find("Added scene collection 'My Coll' (clean, My_Coll.json)")) << log;
  const std::string first = ReadFile((scenes / "My_Coll.json").string());
  EXPECT_NE(std::string::npos, first.find("\"name\":\"My Coll\"")) << first;
  EXPECT_NE(std::string::npos, first.find("\"scene_order\"")) << first;

  // The same display name is refused once; the same safe name gets a number.
  EXPECT_NE(std::string::npos, log.find("information: NameExists.Text"));
  EXPECT_NE(std::string::npos, log.find("Added scene collection 'My_Coll' (clean, My_Coll2.json)")) << log;

  // A duplicate keeps the scenes on screen; its rename deletes the file and keeps the backup.
  EXPECT_NE(std::string::npos, log.find("Added scene collection 'Dup Coll' (duplicate, Dup_Coll.json)"));
  EXPECT_NE(std::string::npos, log.find("Renamed scene collection to 'Renamed' (Renamed.json)"));
  EXPECT_FALSE(fs::exists(scenes / "Dup_Coll.json"));
  EXPECT_TRUE(fs::exists(scenes / "Dup_Coll.json.bak"));
  const std::string backup = ReadFile((scenes / "Dup_Coll.json.bak").string());
  // Scenes 1 and 2 went to the first two collections; the duplicate holds the third.
  const size_t order = backup.find("\"scene_order\"");
  ASSERT_NE(std::string::npos, order) << backup;
  EXPECT_NE(std::string::npos, backup.find(" 3\"}]", order)) << backup;
  EXPECT_NE(std::string::npos, backup.find("\"name\":\"Dup Coll\"")) << backup;

  // A name reaching out of the folder stays inside it.
  EXPECT_TRUE(fs::exists(scenes / "evil.json"));
  EXPECT_FALSE(fs::exists(fs::path(Brisko()) / "evil.json"));
  for (const auto& entry : fs::recursive_directory_iterator(home_)) {
    if (entry.path().filename() == "evil.json") {
      EXPECT_EQ(scenes, entry.path().parent_path());
    }
  }

  // Removing "Renamed" deletes it for good: the keys follow the collection shown,
  // so later saves never re-create it.
  EXPECT_NE(std::string::npos, log.find("Switched to scene collection 'Renamed' (Renamed.json)")) << log;
  EXPECT_NE(std::string::npos, log.find("Removed scene collection 'Renamed' (Renamed.json), switched to"));
  EXPECT_FALSE(fs::exists(scenes / "Renamed.json"));
  EXPECT_FALSE(fs::exists(scenes / "Renamed.json.bak"));

  // Switching to the collection already shown changes nothing.
  EXPECT_EQ(1u, Count(log, "Switched to scene collection 'My_Coll' (My_Coll2.json)")) << log;
  const std::string global = ReadFile(Brisko() + "/global.ini");
  EXPECT_EQ("My_Coll", Key(global, "SceneCollection")) << global;
  EXPECT_EQ("My_Coll2", Key(global, "SceneCollectionFile")) << global;
  EXPECT_NE(std::string::npos, log.find("Number of memory leaks: 0\n"));
}
}  // namespace

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

// A collection file from an earlier run is never read back: the start builds
// the default scene and the next save replaces the file through a temporary
// file, keeping a backup.
TEST_F(MainWindowTest, CollectionFileIsWrittenNeverRead) {
  const fs::path scenes = fs::path(Brisko()) / "basic" / "scenes";
  fs::create_directories(scenes);
  const std::string old =
      "{\"name\":\"未命名\",\"current_scene\":\"Old Scene\",\"scene_order\":[{\"name\":\"Old Scene\"}],"
      "\"sources\":[{\"id\":\"scene\",\"versioned_id\":\"scene\",\"name\":\"Old Scene\",\"settings\":{}}]}";
  std::ofstream(scenes / "未命名.json") << old;
  auto p = Start("model-dump,close");
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  EXPECT_EQ(std::string::npos, log.find("Old Scene")) << log;
  const std::string now = ReadFile((scenes / "未命名.json").string());
  EXPECT_EQ(std::string::npos, now.find("Old Scene")) << now;
  EXPECT_NE(std::string::npos, now.find("\"scene_order\":[{\"name\":\"")) << now;
  EXPECT_TRUE(fs::exists(scenes / "未命名.json.bak"));
  EXPECT_FALSE(fs::exists(scenes / "未命名.json.tmp"));
  // No device source on channels 1 to 5: none of the five device keys.
  const QJsonObject saved = QJsonDocument::fromJson(QByteArray::fromStdString(now)).object();
  for (const char* key : {"桌面音频", "桌面音频 2", "麦克风/辅助音频", "麦克风/辅助音频 2", "麦克风/辅助音频 3"})
    EXPECT_FALSE(saved.contains(QString::fromUtf8(key))) << key;
}
}  // namespace

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

QJsonObject ReadCollection(const std::string& path) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(path))).object();
}

// The collection file's layout: device sources only under their locale keys,
// the scene order as the list shows it, the collection's name.
TEST_F(MainWindowTest, CollectionFileKeepsDeviceSourcesApartAndTheListOrder) {
  const std::string file = Brisko() + "/basic/scenes/未命名.json";
  auto p = Start("scene-add:Zeta,scene-add:Alpha,save-twice,"
                 "channel-source:1|Desk|coreaudio_output_capture,"
                 "channel-source:3|Mic|coreaudio_input_capture,save-twice,close");
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  const QJsonObject saved = ReadCollection(file);
  ASSERT_FALSE(saved.isEmpty()) << ReadFile(file);
  EXPECT_EQ("未命名", saved.value("name").toString().toStdString());
  QStringList order;
  for (const QJsonValue& entry : saved.value("scene_order").toArray()) order << entry.toObject().value("name").toString();
  EXPECT_EQ("场景 1,Zeta,Alpha", order.join(",").toStdString());
  // Channel 1 and 3 under the locale's device keys; 2, 4 and 5 absent.
  EXPECT_EQ("Desk", saved.value("桌面音频").toObject().value("name").toString().toStdString());
  EXPECT_EQ("Mic", saved.value("麦克风/辅助音频").toObject().value("name").toString().toStdString());
  EXPECT_FALSE(saved.contains("桌面音频 2"));
  EXPECT_FALSE(saved.contains("麦克风/辅助音频 2"));
  EXPECT_FALSE(saved.contains("麦克风/辅助音频 3"));
  QStringList sources;
  for (const QJsonValue& source : saved.value("sources").toArray()) sources << source.toObject().value("name").toString();
  EXPECT_FALSE(sources.contains("Desk")) << sources.join(",").toStdString();
  EXPECT_FALSE(sources.contains("Mic")) << sources.join(",").toStdString();
  EXPECT_TRUE(sources.contains("Zeta")) << sources.join(",").toStdString();
  EXPECT_EQ(300, saved.value("transition_duration").toInt());
}
}  // namespace
