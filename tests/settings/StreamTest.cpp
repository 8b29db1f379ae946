// Stream page: the type list, the settings view, saving a new service with
// the old one's hotkey bindings into an owner-only service.json.
#include <gtest/gtest.h>
#include <obs.hpp>

#include <sys/stat.h>

#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

#include "SettingsTestEnv.h"
#include "properties-view.hpp"
#include "ui_OBSBasicSettings.h"
#include "window-basic-settings.hpp"

using namespace settings_test;

namespace {

// Skips the test when SETTINGS_TEST_NO_PLUGINS is present in the environment. Only getenv's
// non-null result is checked, so even an empty value counts. The tests below need the service
// types that plugins register.
#define SKIP_WITHOUT_PLUGINS() \
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP()

// Returns the first line edit under the view, in findChildren order, whose echo mode is Password
// exactly when password is true. False therefore finds the server field and true finds the key
// field. Returns null if no edit matches, and callers assert against that.
QLineEdit* Edit(OBSPropertiesView* view, bool password) {
  for (QLineEdit* edit : view->findChildren<QLineEdit*>())
    if ((edit->echoMode() == QLineEdit::Password) == password) return edit;
  return nullptr;
}

// Selecting all first makes the typed keys replace the old text rather than add to it. keyClicks
// sends real key events, so the view reacts as it would to a user's typing.
void Type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

// Ignores every press; the test only needs a hotkey id that bindings can be loaded into and saved
// from.
void NoOp(void*, obs_hotkey_id, obs_hotkey_t*, bool) {}

// The key is typed into the view, expected back in the service settings and in service.json, and
// expected in no log line at all.
const char* const kKey = "pellum-secret-key-4711";

}  // namespace

TEST(SettingsStream, TypesComeFromLibobsAndTheCurrentServiceIsSelected) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  QStringList ids;
  const char* id = nullptr;
  // obs_enum_service_types fills id for index i and returns false past the last type, so ids holds
  // libobs's own order, which the combo must match item by item.
  for (size_t i = 0; obs_enum_service_types(i, &id); ++i) ids << id;
  // Two or more types are needed so that another type can be chosen.
  ASSERT_GE(ids.size(), 2);
  ASSERT_EQ(ui->streamType->count(), ids.size());
  for (int i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(ui->streamType->itemData(i).toString(), ids[i]);
    EXPECT_EQ(ui->streamType->itemText(i), obs_service_get_display_name(ids[i].toUtf8().constData()));
  }
  EXPECT_EQ(ui->streamType->currentData().toString(), "rtmp_custom");
  ASSERT_NE(window->ServiceSettingsView(), nullptr);
  // Building the view while loading must not mark it as changed.
  EXPECT_FALSE(window->ServiceSettingsView()->property("changed").toBool());
  EXPECT_TRUE(ui->streamType->isEnabled());
  EXPECT_TRUE(ui->streamContainer->isEnabled());
}

TEST(SettingsStream, OkInstallsANewServiceKeepsItsHotkeysAndWritesAnOwnerOnlyFile) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  obs_service_t* old = host.GetService();
  // Registers a hotkey under a fixed name on the old service and loads one F5 binding into it.
  // Registering the same name on the new service later shows whether that binding was carried
  // over.
  const obs_hotkey_id oldHotkey = obs_hotkey_register_service(old, "pellum.test.hotkey", "Test hotkey", NoOp, nullptr);
  {
    OBSDataArrayAutoRelease bindings = obs_data_array_create();
    OBSDataAutoRelease binding = obs_data_create();
    obs_data_set_string(binding, "key", "OBS_KEY_F5");
    obs_data_array_push_back(bindings, binding);
    obs_hotkey_load(oldHotkey, bindings);
  }
  // Clearing the log here means the key check at the end covers everything from opening the window
  // through the save.
  ClearLog();
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  OBSPropertiesView* view = window->ServiceSettingsView();
  ASSERT_NE(view, nullptr);
  QLineEdit* server = Edit(view, false);
  QLineEdit* key = Edit(view, true);
  ASSERT_NE(server, nullptr);
  ASSERT_NE(key, nullptr);
  Type(server, "rtmp://127.0.0.1:1935/live");
  Type(key, kKey);
  // Typing into the service view is expected to mark stream 1 as changed and to enable Apply.
  EXPECT_TRUE(window->Stream1ChangedFlag());
  EXPECT_TRUE(ui->pushButton_apply->isEnabled());

  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  // OK is expected to install a different service object, not to update the old one in place.
  ASSERT_NE(host.service.Get(), old);
  EXPECT_STREQ(obs_service_get_name(host.service), "default_service");
  EXPECT_STREQ(obs_service_get_type(host.service), "rtmp_custom");
  OBSDataAutoRelease settings = obs_service_get_settings(host.service);
  EXPECT_STREQ(obs_data_get_string(settings, "server"), "rtmp://127.0.0.1:1935/live");
  EXPECT_STREQ(obs_data_get_string(settings, "key"), kKey);

  // service.json: {"type": ..., "settings": {...}}, readable by the owner only.
  const QJsonObject json = QJsonDocument::fromJson(ReadFile(host.ServiceJson())).object();
  EXPECT_EQ(json.value("type").toString(), "rtmp_custom");
  EXPECT_EQ(json.value("settings").toObject().value("server").toString(), "rtmp://127.0.0.1:1935/live");
  EXPECT_EQ(json.value("settings").toObject().value("key").toString(), kKey);
  EXPECT_EQ(json.size(), 2);
  // Masking with 0777 drops the file-type bits; 0600 means read and write for the owner only.
  struct stat st {};
  ASSERT_EQ(::stat(host.ServiceJson().toUtf8().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The new service carries the old one's bindings.
  const obs_hotkey_id newHotkey =
      obs_hotkey_register_service(host.service, "pellum.test.hotkey", "Test hotkey", NoOp, nullptr);
  // Saving the hotkey registered on the new service returns the bindings it inherited: exactly
  // one, the F5 key loaded into the old service.
  OBSDataArrayAutoRelease carried = obs_hotkey_save(newHotkey);
  ASSERT_EQ(obs_data_array_count(carried), 1u);
  OBSDataAutoRelease first = obs_data_array_item(carried, 0);
  EXPECT_STREQ(obs_data_get_string(first, "key"), "OBS_KEY_F5");

  // No log line may contain the stream key, while the change of stream 1 itself must still be
  // logged.
  for (const std::string& line : Log()) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
  EXPECT_GE(FindLog("Settings changed (stream 1)"), 0);
}

TEST(SettingsStream, ChangingTheTypeAndBackShowsTheDefaults) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  {
    // A server saved into the current service before the window opens is expected to show up in
    // the view.
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "server", "rtmp://127.0.0.1/saved");
    obs_service_update(host.GetService(), settings);
  }
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  ASSERT_EQ(Edit(window->ServiceSettingsView(), false)->text(), "rtmp://127.0.0.1/saved");
  // Picks index 0, or index 1 when the current one is 0, so the choice always differs from the
  // current type.
  const int custom = ui->streamType->currentIndex();
  const int other = custom == 0 ? 1 : 0;
  // A programmatic switch of the type is expected to mark both the page and the view as changed.
  ui->streamType->setCurrentIndex(other);
  EXPECT_TRUE(window->Stream1ChangedFlag());
  EXPECT_TRUE(window->ServiceSettingsView()->property("changed").toBool());
  // Switching back rebuilds the view from the type's defaults, so the server comes back empty
  // instead of showing the saved one.
  ui->streamType->setCurrentIndex(custom);
  QLineEdit* server = Edit(window->ServiceSettingsView(), false);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->text(), QString());
  EXPECT_STREQ(obs_data_get_string(window->ServiceSettingsView()->GetSettings(), "server"), "");
}

TEST(SettingsStream, WhileStreamingThePageIsDisabled) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  // With streaming on, the whole stream page is expected to open disabled.
  host.streaming = true;
  auto* window = new OBSBasicSettings(&host);
  EXPECT_FALSE(window->Form()->streamType->isEnabled());
  EXPECT_FALSE(window->Form()->streamContainer->isEnabled());
}

namespace {

// A service type that appears only after the window has listed the types.
obs_properties_t* LateProperties(void*) {
  // The only property is one text field, so the view for this type holds exactly one line edit.
  obs_properties_t* props = obs_properties_create();
  obs_properties_add_text(props, "server", "Late server", OBS_TEXT_DEFAULT);
  return props;
}

void RegisterLateServiceType() {
  // The static flag keeps a second obs_register_service call with the same id from happening if
  // this runs again in the same process.
  static bool registered = false;
  if (registered) return;
  registered = true;
  obs_service_info info = {};
  info.id = "pellum_late_service";
  info.get_name = [](void*) -> const char* { return "Late"; };
  // Returns a fixed non-null pointer as the instance data; destroy does nothing with it, so
  // nothing needs to be freed.
  info.create = [](obs_data_t*, obs_service_t*) -> void* { return reinterpret_cast<void*>(1); };
  info.destroy = [](void*) {};
  info.get_properties = LateProperties;
  obs_register_service(&info);
}

}  // namespace

TEST(SettingsStream, AServiceOfATypeMissingFromTheListShowsTheFirstTypeAndEditsItsOwnSettings) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  // The service is dropped so that the next one is built from serviceType, with beforeFirstService
  // registering the late type just before.
  host.serviceType = "pellum_late_service";
  host.beforeFirstService = RegisterLateServiceType;
  host.service = nullptr;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  ASSERT_STREQ(obs_service_get_type(host.GetService()), "pellum_late_service");
  // The late type is missing from the combo because the type list was filled before the type was
  // registered.
  ASSERT_EQ(ui->streamType->findData("pellum_late_service"), -1);
  // A service whose type is not listed is expected to leave the combo at its first item.
  EXPECT_EQ(ui->streamType->currentIndex(), 0);
  // The view edits the service's own settings with its own properties.
  QLineEdit* server = Edit(window->ServiceSettingsView(), false);
  ASSERT_NE(server, nullptr);
  // A single edit shows that the view uses the late type's own properties rather than those of the
  // combo's first type.
  EXPECT_EQ(window->ServiceSettingsView()->findChildren<QLineEdit*>().size(), 1);
  EXPECT_FALSE(window->AnyChanged());

  // Saved after a change: a service of the combo's type from those settings.
  window->show();
  Type(server, "rtmp://127.0.0.1/late");
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  // Saving builds a service of the combo's type (item 0) and carries over the settings edited in
  // the view.
  EXPECT_EQ(QString::fromUtf8(obs_service_get_type(host.service)), ui->streamType->itemData(0).toString());
  OBSDataAutoRelease settings = obs_service_get_settings(host.service);
  EXPECT_STREQ(obs_data_get_string(settings, "server"), "rtmp://127.0.0.1/late");
}

TEST(SettingsStream, AServiceThatCannotBeCreatedKeepsTheOldOneAndLogsTheType) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  obs_service_t* old = host.GetService();
  // The configs are saved first; the final check shows that this save alone leaves no service.json
  // behind.
  host.SaveConfigs();
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  // The chosen type disappears before saving (its item now names a type libobs lacks).
  ui->streamType->setItemData(ui->streamType->currentIndex(), "pellum_missing_service");
  Type(Edit(window->ServiceSettingsView(), false), "rtmp://127.0.0.1/x");
  ASSERT_TRUE(window->Stream1ChangedFlag());
  // Clearing the log here ties the logged type name to the failed save.
  ClearLog();
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  // When the new service cannot be created, the old one stays installed and service.json is not
  // written.
  EXPECT_EQ(host.service.Get(), old);
  EXPECT_GE(FindLog("pellum_missing_service"), 0);
  EXPECT_FALSE(QFile::exists(host.ServiceJson()));
}
