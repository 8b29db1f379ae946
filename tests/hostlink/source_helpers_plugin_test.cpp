// The audio-source helpers with real libobs and our plug-in module in fake
// device mode (SORVI_FAKE_DEVICES=1). Skipped when the module is not built
// or does not have the audio capture types yet.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include <QX11Info>
#include <obs-module.h>
#include <obs-nix-platform.h>
#include <obs.h>
#include <obs.hpp>

#include "SceneConfigMgr.h"
#include "SorviSdk.h"
#include "log_capture.h"
#include "support/test_limits.h"

namespace {

std::string ModulePath() {
  if (const char* p = std::getenv("SORVI_PLUGIN_MODULE"))
    return p;
  const char* build = std::getenv("PELLUM_BUILD_DIR");
  return std::string(build ? build : ".") + "/plugins/sorvi-plugins.so";
}

std::string DeviceIdOf(const char* name) {
  OBSSourceAutoRelease s = obs_get_source_by_name(name);
  if (!s)
    return "<none>";
  OBSDataAutoRelease settings = obs_source_get_settings(s);
  return obs_data_get_string(settings, "device_id");
}

bool IsMuted(const char* name) {
  OBSSourceAutoRelease s = obs_get_source_by_name(name);
  return s && obs_source_muted(s);
}

// Without a video thread libobs never gets round to a destroyed scene's
// items, so the test takes them out itself.
void RemoveAllItems(obs_scene_t* scene) {
  std::vector<obs_sceneitem_t*> items;
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* p) {
        obs_sceneitem_addref(item);
        static_cast<std::vector<obs_sceneitem_t*>*>(p)->push_back(item);
        return true;
      },
      &items);
  for (obs_sceneitem_t* item : items) {
    obs_sceneitem_remove(item);
    obs_sceneitem_release(item);
  }
}

}  // namespace

TEST(SourceHelpersWithPlugins, MicrophoneAndSpeakerSourcesFromFakeDevices) {
  const std::string module_path = ModulePath();
  ASSERT_TRUE(std::filesystem::exists(module_path)) << "plug-in module not built: " << module_path;
  hostlink_test::InstallLogCapture();
  obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
  obs_set_nix_platform_display(QX11Info::display());
  ASSERT_TRUE(obs_startup("en-US", nullptr, nullptr));
  obs_audio_info audio{};
  audio.samples_per_sec = 48000;
  audio.speakers = SPEAKERS_STEREO;
  ASSERT_TRUE(obs_reset_audio(&audio));
  obs_module_t* module = nullptr;
  ASSERT_EQ(obs_open_module(&module, module_path.c_str(), nullptr), MODULE_SUCCESS);
  ASSERT_TRUE(obs_init_module(module));
  ASSERT_NE(obs_source_get_display_name("coreaudio_input_capture"), nullptr);
  ASSERT_NE(obs_source_get_display_name("coreaudio_output_capture"), nullptr);
  {
    hostlink_test::ClearLog();
    EXPECT_EQ(sorvi_sdk::get_mic_list(), (std::list<std::string>{"Fake Microphone", "Fake Line In"}));
    const std::string hidden = std::string("coreaudio_input_capture") + sorvi_sdk::kHiddenSourceSuffix;
    EXPECT_EQ(DeviceIdOf(hidden.c_str()), "fake-mic-0");
    EXPECT_EQ(hostlink_test::CountLog("SOURCE_WASAPI_INPUT_CAPTURE property device_id: fake-mic-0", LOG_WARNING), 1);

    OBSSceneAutoRelease scene = obs_scene_create("Live");
    sorvi_sdk::check_add_all_audio_sources_to_scene(OBSScene(scene.Get()));
    EXPECT_EQ(DeviceIdOf("Live: Fake Microphone"), "fake-mic-0");
    EXPECT_EQ(DeviceIdOf("Live: Fake Line In"), "fake-mic-1");
    EXPECT_EQ(DeviceIdOf("Live: Fake Speakers"), "fake-speaker-0");
    EXPECT_EQ(DeviceIdOf("Live: Default"), "<none>");
    EXPECT_TRUE(IsMuted("Live: Fake Microphone"));
    EXPECT_TRUE(IsMuted("Live: Fake Speakers"));
    int items = 0;
    const auto count = [](obs_scene_t*, obs_sceneitem_t*, void* p) { return ++*static_cast<int*>(p), true; };
    obs_scene_enum_items(scene, count, &items);
    EXPECT_EQ(items, 3);
    sorvi_sdk::check_add_all_audio_sources_to_scene(OBSScene(scene.Get()));
    items = 0;
    obs_scene_enum_items(scene, count, &items);
    EXPECT_EQ(items, 3) << "added once";
    for (const char* n : {"Live: Fake Microphone", "Live: Fake Line In", "Live: Fake Speakers"}) {
      OBSSourceAutoRelease s = obs_get_source_by_name(n);
      obs_source_remove(s);
    }
    RemoveAllItems(scene);
    obs_source_remove(obs_scene_get_source(scene));
    for (const char* id : {"coreaudio_input_capture", "coreaudio_output_capture"}) {
      const std::string name = std::string(id) + sorvi_sdk::kHiddenSourceSuffix;
      obs_source_t* s = obs_get_source_by_name(name.c_str());
      if (s) {
        obs_source_remove(s);
        obs_source_release(s);
        obs_source_release(s);
      }
    }
  }
  // Sources die on libobs's destruction thread (a scene's items only after
  // the scene itself, and a source the audio thread is mixing only when it
  // lets go of it); let all of that finish before obs_shutdown frees what
  // they unregister from (their hotkeys). obs_wait_for_destroy_queue returns
  // at once without a video thread (none here): a task of our own queued
  // behind them, waited for, tells when they are done. Every reference the
  // helpers took is given back: nothing is left.
  const auto drain_destroy_queue = [] { obs_queue_task(OBS_TASK_DESTROY, [](void*) {}, nullptr, true); };
  std::vector<std::string> left;
  const auto deadline = std::chrono::steady_clock::now() + pellum::test::Scaled(std::chrono::seconds(5));
  for (;;) {
    left.clear();
    obs_enum_all_sources(
        [](void* p, obs_source_t* s) {
          static_cast<std::vector<std::string>*>(p)->push_back(obs_source_get_name(s));
          return true;
        },
        &left);
    if (left.empty() || std::chrono::steady_clock::now() >= deadline)
      break;
    drain_destroy_queue();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(left.empty()) << left.front();
  // A source leaves the list before its destruction is queued: three more
  // rounds (a scene's items are destroyed only after the scene).
  for (int i = 0; i < 3; ++i)
    drain_destroy_queue();
  obs_shutdown();
}
