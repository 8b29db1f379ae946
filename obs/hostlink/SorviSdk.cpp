/*
 * Wraps the libobs calls the live session needs: creating sources and adding them to scenes,
 * giving each real audio device one capture source, and reading or replacing the streaming service
 * through the main window from get_obs_basic. Sources are looked up by name, so a name doubles as
 * the duplicate check. Raw references taken from libobs are released before returning, and
 * OBSSource results carry their own reference.
 */
#include "SorviSdk.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <tuple>

#include "HostLinkReceivers.h"
#include "JsonRecord.h"
#include "SceneConfigMgr.h"
#include "base/utf_string_conversions.h"

namespace sorvi_sdk {

namespace {

constexpr const char* kInputCapture = "coreaudio_input_capture";
constexpr const char* kOutputCapture = "coreaudio_output_capture";

// Devices that are never given a capture source (virtual and capture-card
// audio that would echo the stream).
const std::array<std::string, 3> kExcludedDevices = {"avermedia", "soundflower", "apowersoft"};

// Serialised by set_rtmp_url, which nests the URL under settings beside a type that defaults to
// rtmp_custom.
struct RtmpServiceSettings {
  std::string upload_url;
  static auto JsonMembers() { return std::make_tuple(JSON_MEMBER(RtmpServiceSettings, upload_url)); }
};

struct RtmpServiceConfig {
  RtmpServiceSettings settings;
  std::string type = "rtmp_custom";
  static auto JsonMembers() {
    return std::make_tuple(JSON_MEMBER(RtmpServiceConfig, settings), JSON_MEMBER(RtmpServiceConfig, type));
  }
};

// Lower-cases ASCII bytes only and leaves bytes 0x80 and above untouched, so UTF-8 names stay
// intact, then tests for a substring: "Soundflower (2ch)" matches "soundflower".
bool IsExcluded(const std::string& display_name) {
  std::string lower = display_name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c); });
  return std::any_of(kExcludedDevices.begin(), kExcludedDevices.end(),
                     [&](const std::string& e) { return lower.find(e) != std::string::npos; });
}

void AddToScene(obs_scene_t* scene, obs_source_t* source) {
  // The callback runs inside the scene's atomic update and gets the source through the void
  // pointer; the new item is made visible, and callers release their own reference afterwards.
  obs_scene_atomic_update(
      scene,
      [](void* data, obs_scene_t* s) {
        obs_sceneitem_t* item = obs_scene_add(s, static_cast<obs_source_t*>(data));
        if (item != nullptr)
          obs_sceneitem_set_visible(item, true);
      },
      source);
}

bool SourceNameExists(const std::string& name) {
  obs_source_t* source = obs_get_source_by_name(name.c_str());
  // Only the pointer is tested after the release, so the lookup's reference is dropped before the
  // answer is returned.
  obs_source_release(source);
  return source != nullptr;
}

void CheckAddAudioSources(OBSScene scene, bool mute, const char* id) {
  if (!scene)
    return;
  const char* scene_name = obs_source_get_name(obs_scene_get_source(scene));
  // Source names are scoped to the scene: scene "Live" and device "USB Mic" give "Live: USB Mic".
  const std::string prefix = std::string(scene_name ? scene_name : "") + ": ";
  for (const auto& [display_name, value] : get_source_device_list(id)) {
    // Skips the "default" entry and any name that already exists, so a repeat call adds only newly
    // attached devices.
    if (value == "default" || IsExcluded(display_name))
      continue;
    const std::string source_name = prefix + display_name;
    if (SourceNameExists(source_name))
      continue;
    OBSSource source = add_source_to_scene(scene, id, source_name.c_str(), false);
    if (!source)
      continue;
    adjust_properties_settings_for_source(source, "device_id", value.c_str());
    if (mute)
      obs_source_set_muted(source, true);
    // Compares the text with strcmp, so any id string equal to kInputCapture gets noise
    // suppression, whatever its address.
    if (strcmp(id, kInputCapture) == 0)
      add_noise_suppression_to_source(source);
  }
}

}  // namespace

IHostLinkMainWindow* get_obs_basic() { return HostLinkMainWindow(); }

namespace {
NoiseSuppressionHandler g_noiseSuppressionHandler = nullptr;
}  // namespace

void set_noise_suppression_handler(NoiseSuppressionHandler handler) { g_noiseSuppressionHandler = handler; }

void add_noise_suppression_to_source(OBSSource source) {
  if (g_noiseSuppressionHandler && source)
    g_noiseSuppressionHandler(source);
}

void set_rtmp_url(const std::string& url) {
  IHostLinkMainWindow* window = get_obs_basic();
  if (window == nullptr)
    return;
  RtmpServiceConfig config;
  config.settings.upload_url = url;
  std::string json;
  ClassToJsonStr(&json, config, true);
  window->ReloadServiceFromConfig(json);
}

std::string get_rtmp_url() {
  IHostLinkMainWindow* window = get_obs_basic();
  if (window == nullptr)
    return std::string();
  obs_service_t* service = window->GetService();
  if (service == nullptr)
    return std::string();
  obs_data_t* settings = obs_service_get_settings(service);
  const char* url = obs_data_get_string(settings, "upload_url");
  // Copied before obs_data_release because the string belongs to the settings object; a null
  // string gives an empty result.
  std::string result = url ? url : "";
  obs_data_release(settings);
  return result;
}

void service_set_config(const std::string& json) {
  if (IHostLinkMainWindow* window = get_obs_basic())
    window->ReloadServiceFromConfig(json);
}

OBSSource add_source_to_scene(OBSScene scene, const char* id, const char* name, bool add_existing) {
  if (!scene)
    return OBSSource();
  // A name in use is never duplicated: with add_existing false the call returns an empty
  // OBSSource, the same as a failure; with it true the existing source gets another item in this
  // scene.
  obs_source_t* existing = obs_get_source_by_name(name);
  if (existing != nullptr) {
    if (!add_existing) {
      obs_source_release(existing);
      return OBSSource();
    }
    AddToScene(scene, existing);
    // OBSSource takes its own reference, so the lookup's reference is released and the returned
    // source stays valid.
    OBSSource result(existing);
    obs_source_release(existing);
    return result;
  }
  obs_source_t* source = CreateKnownSource(id, name);
  if (source == nullptr)
    return OBSSource();
  AddToScene(scene, source);
  OBSSource result(source);
  obs_source_release(source);
  return result;
}

OBSSource add_source_to_current_scene(const char* id, const char* name, bool add_existing) {
  IHostLinkMainWindow* window = get_obs_basic();
  if (window == nullptr)
    return OBSSource();
  OBSScene scene(window->GetCurrentScene());
  if (!scene)
    return OBSSource();
  return add_source_to_scene(scene, id, name, add_existing);
}

bool add_source_to_scene(const std::string& id) {
  // Output channel 0 must hold a scene; the id serves as both source type and name, and the
  // channel reference is released on every path.
  obs_source_t* channel = obs_get_output_source(0);
  if (channel == nullptr)
    return false;
  obs_scene_t* scene = obs_scene_from_source(channel);
  bool ok = false;
  if (scene != nullptr && !SourceNameExists(id)) {
    obs_source_t* source = CreateKnownSource(id.c_str(), id.c_str());
    if (source != nullptr) {
      AddToScene(scene, source);
      obs_source_release(source);
      ok = true;
    }
  }
  obs_source_release(channel);
  return ok;
}

bool is_source_name_exist(const std::wstring& name) { return SourceNameExists(base::WideToUTF8(name)); }

std::wstring get_current_scean_name() {
  IHostLinkMainWindow* window = get_obs_basic();
  if (window == nullptr)
    return std::wstring();
  obs_scene_t* scene = window->GetCurrentScene();
  if (scene == nullptr)
    return std::wstring();
  const char* name = obs_source_get_name(obs_scene_get_source(scene));
  return base::UTF8ToWide(name ? name : "");
}

void check_add_input_audio_sources_to_scene(OBSScene scene, bool mute) {
  CheckAddAudioSources(scene, mute, kInputCapture);
}

void check_add_output_audio_sources_to_scene(OBSScene scene, bool mute) {
  CheckAddAudioSources(scene, mute, kOutputCapture);
}

void check_add_all_audio_sources_to_scene(OBSScene scene) {
  check_add_input_audio_sources_to_scene(scene, true);
  check_add_output_audio_sources_to_scene(scene, true);
}

// Unlike CheckAddAudioSources, this skips only the "default" entry, so devices on the exclusion
// list are still listed.
std::list<std::string> get_mic_list() {
  std::list<std::string> names;
  for (const auto& [display_name, value] : get_source_device_list(kInputCapture))
    if (value != "default")
      names.push_back(display_name);
  return names;
}

}  // namespace sorvi_sdk
