// Scene and source helpers with real libobs. The device-backed audio types
// are stood in for by a source type registered here, whose device list each
// test sets (names that real devices would show, including excluded ones).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QX11Info>
#include <obs.h>
#include <obs-nix-platform.h>
#include <obs.hpp>

#include "HostLinkReceivers.h"
#include "SceneConfigMgr.h"
#include "SorviSdk.h"
#include "base/json_reader.h"
#include "base/values.h"
#include "log_capture.h"
#include "recording_receivers.h"

using sorvi_sdk::SceneConfigMgr;

namespace {

struct Device {
  std::string name;
  std::string value;
};
std::vector<Device> g_input_devices;
std::vector<Device> g_output_devices;
// Counts every DeviceProperties call over the whole run and is never reset, so a test compares it
// before and after, as CacheAnswersWithoutLibobs does.
int g_property_calls = 0;

// Builds a new properties set holding one string combo list named device_id, with one entry per
// device in vector order; an empty vector gives a list with no entries.
obs_properties_t* DeviceProperties(const std::vector<Device>& devices) {
  ++g_property_calls;
  obs_properties_t* props = obs_properties_create();
  obs_property_t* list =
      obs_properties_add_list(props, "device_id", "Device", OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
  for (const auto& d : devices)
    obs_property_list_add_string(list, d.name.c_str(), d.value.c_str());
  return props;
}

void* CreateStub(obs_data_t*, obs_source_t*) { return new int(0); }
void DestroyStub(void* data) { delete static_cast<int*>(data); }

// Fills in an input source type with the given id and properties callback and no output flags; the
// id and name are string literals, so the pointers in the returned struct stay valid after SetUp
// registers it.
obs_source_info AudioType(const char* id, obs_properties_t* (*props)(void*)) {
  obs_source_info info{};
  info.id = id;
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = 0;
  info.get_name = [](void*) { return "stand-in audio capture"; };
  info.create = CreateStub;
  info.destroy = DestroyStub;
  info.get_properties = props;
  return info;
}

// A type with every property kind the description knows.
obs_properties_t* MixedProperties(void*) {
  obs_properties_t* props = obs_properties_create();
  obs_properties_add_bool(props, "flag", "Flag");
  obs_properties_add_int(props, "count", "Count", 0, 100, 1);
  obs_properties_add_float(props, "ratio", "Ratio", 0, 1, 0.1);
  obs_properties_add_text(props, "label", "Label", OBS_TEXT_DEFAULT);
  obs_property_t* strings =
      obs_properties_add_list(props, "strings", "Strings", OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
  obs_property_list_add_string(strings, "A", "a");
  // An entry whose name and value are both empty; the expected description keeps only A and C of
  // this list.
  obs_property_list_add_string(strings, "", "");
  obs_property_list_add_string(strings, "C", "c");
  // Named device_id like the audio types' list but in int format, so DeviceListFromDescription
  // finds it and reads its value 1 as empty text.
  obs_property_t* ints = obs_properties_add_list(props, "device_id", "Ints", OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
  obs_property_list_add_int(ints, "One", 1);
  // A list with no entries; like the path below, it does not appear in the expected description.
  obs_properties_add_list(props, "empty", "Empty", OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
  obs_properties_add_path(props, "path", "Path", OBS_PATH_FILE, nullptr, nullptr);
  // Made invisible, so neither it nor after_hidden, added after it, appears in the expected
  // description.
  obs_property_t* hidden = obs_properties_add_bool(props, "hidden", "Hidden");
  obs_property_set_visible(hidden, false);
  obs_properties_add_bool(props, "after_hidden", "After");
  return props;
}

class LibobsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The nix platform and the X display from Qt are set before obs_startup, which reads them.
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(QX11Info::display());
    ASSERT_TRUE(obs_startup("en-US", nullptr, nullptr));
    // The lambdas capture nothing, so they convert to the plain function pointer the info takes;
    // they read the globals at call time, not at registration.
    obs_source_info input = AudioType("coreaudio_input_capture", [](void*) { return DeviceProperties(g_input_devices); });
    obs_register_source(&input);
    obs_source_info output =
        AudioType("coreaudio_output_capture", [](void*) { return DeviceProperties(g_output_devices); });
    obs_register_source(&output);
    obs_source_info mixed = AudioType("hl_mixed_properties", MixedProperties);
    obs_register_source(&mixed);
  }
  void TearDown() override {
    // Sources die on libobs's destruction thread; they must be gone before
    // obs_shutdown frees what they unregister from. obs_wait_for_destroy_queue
    // returns at once without a video thread (none here): a task of our own
    // queued behind them, waited for, tells when they are done. Three rounds:
    // a scene's items are destroyed only after the scene.
    for (int i = 0; i < 3; ++i)
      obs_queue_task(OBS_TASK_DESTROY, [](void*) {}, nullptr, true);
    obs_shutdown();
  }
};

// Runs during static initialisation, so the environment is in place before any test runs; gtest
// takes ownership of it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new LibobsEnvironment);

class SourceHelpersTest : public ::testing::Test {
 protected:
  // Each test starts with an empty log, an empty property cache and no hidden audio sources, so
  // the first helper call makes a new hidden source from this test's lists: three input entries
  // and two output entries, each list led by Default.
  void SetUp() override {
    hostlink_test::InstallLogCapture();
    hostlink_test::ClearLog();
    SceneConfigMgr::instance()->ClearForTesting();
    ReleaseHidden("coreaudio_input_capture");
    ReleaseHidden("coreaudio_output_capture");
    g_input_devices = {{"Default", "default"}, {"Built-in Microphone", "builtin-mic"}, {"Soundflower (2ch)", "sf2"}};
    g_output_devices = {{"Default", "default"}, {"Speakers", "spk"}};
  }
  // Hidden audio sources live for the run; tests that need a fresh one drop it.
  static void ReleaseHidden(const std::string& id) {
    const std::string name = id + sorvi_sdk::kHiddenSourceSuffix;
    obs_source_t* s = obs_get_source_by_name(name.c_str());
    if (s != nullptr) {
      obs_source_remove(s);
      obs_source_release(s);  // the lookup
      obs_source_release(s);  // the run-long reference
    }
  }
  static std::string DeviceIdOf(const char* name) {
    obs_source_t* s = obs_get_source_by_name(name);
    if (s == nullptr)
      return "<none>";
    obs_data_t* settings = obs_source_get_settings(s);
    std::string v = obs_data_get_string(settings, "device_id");
    obs_data_release(settings);
    obs_source_release(s);
    return v;
  }
  // The callback bumps the counter through the comma expression and returns true, so enumeration
  // goes on over every item.
  static int ItemCount(obs_scene_t* scene) {
    int n = 0;
    obs_scene_enum_items(
        scene, [](obs_scene_t*, obs_sceneitem_t*, void* p) { return ++*static_cast<int*>(p), true; }, &n);
    return n;
  }
};

}  // namespace

TEST_F(SourceHelpersTest, DescribesVisiblePropertiesUntilTheFirstHiddenOne) {
  OBSSourceAutoRelease source = obs_source_create("hl_mixed_properties", "mixed", nullptr, nullptr);
  ASSERT_TRUE(source);
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_bool(settings, "flag", true);
  obs_data_set_int(settings, "count", 7);
  obs_data_set_double(settings, "ratio", 0.5);
  obs_data_set_string(settings, "label", "hi");
  obs_source_update(source, settings);
  std::unique_ptr<base::Value> out;
  // Plain properties are described by their current values, set just above, and lists by their
  // entries as plist_name and plist_value pairs.
  sorvi_sdk::get_property_from_source(OBSSource(source.Get()), out);
  auto expected = base::JSONReader::Read(R"({"flag":true,"count":7,"ratio":0.5,"label":"hi",
      "strings":[{"plist_name":"A","plist_value":"a"},{"plist_name":"C","plist_value":"c"}],
      "device_id":[{"plist_name":"One","plist_value":1}]})");
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->Equals(expected.get()));
  // The only list named device_id here is the int list, so one name and value pair comes back.
  const auto devices = sorvi_sdk::DeviceListFromDescription(out.get());
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].first, "One");
  EXPECT_EQ(devices[0].second, "") << "an int value reads as an empty text";
  obs_source_remove(source);
}

TEST_F(SourceHelpersTest, HiddenMicrophoneSourceTakesTheFirstRealDevice) {
  std::unique_ptr<base::Value> out;
  // No hidden source exists yet, so one is made with the suffix; Default is passed over and the
  // next entry, builtin-mic, is taken and logged once.
  sorvi_sdk::get_property_from_source_default("coreaudio_input_capture", out);
  ASSERT_TRUE(out);
  const std::string hidden = std::string("coreaudio_input_capture") + sorvi_sdk::kHiddenSourceSuffix;
  EXPECT_EQ(DeviceIdOf(hidden.c_str()), "builtin-mic");
  EXPECT_EQ(hostlink_test::CountLog("SOURCE_WASAPI_INPUT_CAPTURE property device_id: builtin-mic", 200), 1);

  // Existing hidden source: described as it is, not changed.
  g_input_devices = {{"Other", "other"}};
  sorvi_sdk::get_property_from_source_default("coreaudio_input_capture", out);
  EXPECT_EQ(DeviceIdOf(hidden.c_str()), "builtin-mic");
  // Still one line: describing the existing source logs no new choice.
  EXPECT_EQ(hostlink_test::CountLog("SOURCE_WASAPI_INPUT_CAPTURE property device_id: builtin-mic", 200), 1);
}

TEST_F(SourceHelpersTest, OnlyTheDefaultDeviceIsTakenWithoutALogLine) {
  g_input_devices = {{"Default", "default"}};
  std::unique_ptr<base::Value> out;
  // With Default as the only entry it is taken, and no choice line is logged.
  sorvi_sdk::get_property_from_source_default("coreaudio_input_capture", out);
  const std::string hidden = std::string("coreaudio_input_capture") + sorvi_sdk::kHiddenSourceSuffix;
  EXPECT_EQ(DeviceIdOf(hidden.c_str()), "default");
  EXPECT_FALSE(hostlink_test::LogContains("SOURCE_WASAPI_INPUT_CAPTURE"));
}

TEST_F(SourceHelpersTest, UnknownTypeIsNotDescribedNorCached) {
  std::unique_ptr<base::Value> out;
  // An unknown type gives no description and, as the next check shows, leaves no hidden source of
  // its name.
  SceneConfigMgr::instance()->GetSourceProperties("no_such_type", out);
  EXPECT_FALSE(out);
  const std::string hidden = std::string("no_such_type") + sorvi_sdk::kHiddenSourceSuffix;
  EXPECT_EQ(DeviceIdOf(hidden.c_str()), "<none>");
}

TEST_F(SourceHelpersTest, CacheAnswersWithoutLibobs) {
  std::unique_ptr<base::Value> first, second;
  SceneConfigMgr::instance()->GetSourceProperties("coreaudio_input_capture", first);
  // The counter before the second call; if it is the same afterwards, the cache answered.
  const int calls = g_property_calls;
  // Had libobs been asked again, the list would now hold this entry and the two descriptions would
  // differ.
  g_input_devices = {{"Late Mic", "late"}};
  SceneConfigMgr::instance()->GetSourceProperties("coreaudio_input_capture", second);
  EXPECT_EQ(g_property_calls, calls);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->Equals(second.get()));
}

TEST_F(SourceHelpersTest, MicrophoneSourcesAddedOnceMutedAndNamedAfterTheScene) {
  OBSSceneAutoRelease scene = obs_scene_create("Live");
  // A third non-default input device after the two that SetUp gives.
  g_input_devices.push_back({"AVerMedia Live Gamer", "avm"});
  sorvi_sdk::check_add_input_audio_sources_to_scene(OBSScene(scene.Get()), true);
  // One item: of the three non-default input devices only builtin-mic gets a source, named after
  // the scene and a colon, as the next checks show.
  EXPECT_EQ(ItemCount(scene), 1);
  EXPECT_EQ(DeviceIdOf("Live: Built-in Microphone"), "builtin-mic");
  EXPECT_EQ(DeviceIdOf("Live: Soundflower (2ch)"), "<none>");
  EXPECT_EQ(DeviceIdOf("Live: AVerMedia Live Gamer"), "<none>");
  {
    OBSSourceAutoRelease mic = obs_get_source_by_name("Live: Built-in Microphone");
    // The added microphone source starts muted.
    EXPECT_TRUE(obs_source_muted(mic));
  }
  sorvi_sdk::check_add_input_audio_sources_to_scene(OBSScene(scene.Get()), true);
  EXPECT_EQ(ItemCount(scene), 1) << "running the check again adds nothing";

  // Adds the output device as well, while the microphone already in the scene is not added twice.
  sorvi_sdk::check_add_all_audio_sources_to_scene(OBSScene(scene.Get()));
  EXPECT_EQ(ItemCount(scene), 2);
  EXPECT_EQ(DeviceIdOf("Live: Speakers"), "spk");

  // The microphone list names every input device but Default, in list order, including the two
  // that got no scene source.
  EXPECT_EQ(sorvi_sdk::get_mic_list(),
            (std::list<std::string>{"Built-in Microphone", "Soundflower (2ch)", "AVerMedia Live Gamer"}));
  sorvi_sdk::check_add_input_audio_sources_to_scene(OBSScene(), true);  // empty scene: nothing
  for (const char* n : {"Live: Built-in Microphone", "Live: Speakers"}) {
    OBSSourceAutoRelease s = obs_get_source_by_name(n);
    obs_source_remove(s);
  }
  obs_source_remove(obs_scene_get_source(scene));
}

TEST_F(SourceHelpersTest, AddSourceToScene) {
  OBSSceneAutoRelease scene = obs_scene_create("S");
  OBSSourceAutoRelease existing = obs_source_create("hl_mixed_properties", "taken", nullptr, nullptr);
  // The name is already taken and the last argument is false, so nothing is returned or added.
  EXPECT_FALSE(sorvi_sdk::add_source_to_scene(OBSScene(scene.Get()), "hl_mixed_properties", "taken", false));
  EXPECT_EQ(ItemCount(scene), 0);
  // With true, the existing source of that name is returned and added as an item.
  OBSSource again = sorvi_sdk::add_source_to_scene(OBSScene(scene.Get()), "hl_mixed_properties", "taken", true);
  EXPECT_EQ(again.Get(), existing.Get());
  EXPECT_EQ(ItemCount(scene), 1);
  OBSSource fresh = sorvi_sdk::add_source_to_scene(OBSScene(scene.Get()), "hl_mixed_properties", "fresh", false);
  EXPECT_TRUE(fresh);
  EXPECT_EQ(ItemCount(scene), 2);
  // An empty scene gives an empty result even when reuse is allowed.
  EXPECT_FALSE(sorvi_sdk::add_source_to_scene(OBSScene(), "hl_mixed_properties", "x", true));
  EXPECT_FALSE(sorvi_sdk::add_source_to_scene(OBSScene(scene.Get()), "no_such_type", "y", false));
  // The name lookup takes a wide string.
  EXPECT_TRUE(sorvi_sdk::is_source_name_exist(L"fresh"));
  EXPECT_FALSE(sorvi_sdk::is_source_name_exist(L"nobody"));

  // This overload adds to the scene on output channel 0 and names the source after the type id;
  // with nothing on channel 0 it fails.
  EXPECT_FALSE(sorvi_sdk::add_source_to_scene(std::string("hl_mixed_properties")));  // channel 0 empty
  obs_set_output_source(0, obs_scene_get_source(scene));
  EXPECT_TRUE(sorvi_sdk::add_source_to_scene(std::string("hl_mixed_properties")));
  EXPECT_FALSE(sorvi_sdk::add_source_to_scene(std::string("hl_mixed_properties")));  // name taken
  // The items are taken, fresh and the source named hl_mixed_properties.
  EXPECT_EQ(ItemCount(scene), 3);
  // Clears channel 0 so the output no longer holds the scene before it is removed.
  obs_set_output_source(0, nullptr);
  for (const char* n : {"fresh", "hl_mixed_properties"}) {
    OBSSourceAutoRelease s = obs_get_source_by_name(n);
    obs_source_remove(s);
  }
  obs_source_remove(existing);
  obs_source_remove(obs_scene_get_source(scene));
}

namespace {
// Stands in for the main window in the service and current-scene calls: every config text handed
// to it is recorded, and its settings object becomes a new private service of the test type, which
// GetService returns.
class ServiceWindow : public hostlink_test::RecordingMainWindow {
 public:
  void ReloadServiceFromConfig(std::string json) override {
    configs.push_back(json);
    // What the main window does with it: a service from the text's settings.
    OBSDataAutoRelease data = obs_data_create_from_json(json.c_str());
    OBSDataAutoRelease settings = obs_data_get_obj(data, "settings");
    service = obs_service_create_private("hl_test_service", "default_service", settings);
  }
  obs_service_t* GetService() override { return service; }
  obs_scene_t* GetCurrentScene() override { return scene; }
  std::vector<std::string> configs;
  OBSServiceAutoRelease service;
  // Not owned: the test points it at its own scene, and the window only returns it.
  obs_scene_t* scene = nullptr;
};

// A minimal service type with the id that ServiceWindow creates; each service holds a heap int
// deleted on destroy.
obs_service_info TestServiceInfo() {
  obs_service_info info{};
  info.id = "hl_test_service";
  info.get_name = [](void*) { return "test service"; };
  info.create = [](obs_data_t*, obs_service_t*) -> void* { return new int(0); };
  info.destroy = [](void* p) { delete static_cast<int*>(p); };
  return info;
}
}  // namespace

TEST_F(SourceHelpersTest, RtmpUrlRoundTripThroughTheServiceSettings) {
  // With no main window set there is no service, and the URL reads as empty.
  EXPECT_EQ(sorvi_sdk::get_rtmp_url(), "");
  sorvi_sdk::set_rtmp_url("rtmp://nobody");  // no main window: nothing
  // Both are static, so the type is registered once per process even if the test body runs again,
  // and the info outlives its registration.
  static const obs_service_info info = TestServiceInfo();
  static bool registered = (obs_register_service(&info), true);
  (void)registered;

  ServiceWindow window;
  SetHostLinkMainWindow(&window, &window);
  // The quotes check that the URL is escaped inside the config text and comes back unchanged.
  const std::string url = "rtmp://127.0.0.1:1935/live/key-\"quoted\"";
  sorvi_sdk::set_rtmp_url(url);
  ASSERT_EQ(window.configs.size(), 1u);
  // set_rtmp_url hands the window one config: the URL as upload_url inside settings, with the type
  // rtmp_custom.
  EXPECT_EQ(window.configs[0], "{\n    \"settings\": {\n        \"upload_url\": \"rtmp://127.0.0.1:1935/live/key-\\\"quoted\\\"\"\n    },\n    \"type\": \"rtmp_custom\"\n}");
  EXPECT_EQ(sorvi_sdk::get_rtmp_url(), url);
  // Another reload through the window replaces the service, and the URL is read from the new one.
  sorvi_sdk::service_set_config(R"({"settings":{"upload_url":"rtmp://b"}})");
  EXPECT_EQ(sorvi_sdk::get_rtmp_url(), "rtmp://b");

  OBSSceneAutoRelease scene = obs_scene_create("Current");
  window.scene = scene;
  // The name comes from the window's current scene, as a wide string.
  EXPECT_EQ(sorvi_sdk::get_current_scean_name(), L"Current");
  EXPECT_TRUE(sorvi_sdk::add_source_to_current_scene("hl_mixed_properties", "in current", false));
  EXPECT_EQ(ItemCount(scene), 1);
  // Without a main window there is no current scene: the add fails and the name is empty.
  SetHostLinkMainWindow(nullptr, nullptr);
  EXPECT_FALSE(sorvi_sdk::add_source_to_current_scene("hl_mixed_properties", "other", false));
  EXPECT_EQ(sorvi_sdk::get_current_scean_name(), L"");
  OBSSourceAutoRelease s = obs_get_source_by_name("in current");
  obs_source_remove(s);
  obs_source_remove(obs_scene_get_source(scene));
}
