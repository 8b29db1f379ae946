// Property descriptions of libobs sources (device lists and current
// settings) and their per-type cache. UI thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <obs.hpp>

#include "base/values.h"

namespace sorvi_sdk {

// Suffix of the hidden source that describes a type with no source yet.
extern const char kHiddenSourceSuffix[];

// Replaces `out` with the description of `source`'s visible properties.
void get_property_from_source(OBSSource source, std::unique_ptr<base::Value>& out);
void get_property_from_scene_item(OBSSceneItem item, std::unique_ptr<base::Value>& out);
// Describes type `id` through its hidden source; `out` unchanged when that
// source cannot be had.
void get_property_from_source_default(std::string id, std::unique_ptr<base::Value>& out);
// Sets the string setting `key` and applies the settings. For sources without
// video (the audio devices): libobs updates those at once on the calling
// thread, a video source later on its graphics thread (the main window hands
// those changes over with UpdateSourceSettings).
void adjust_properties_settings_for_source(obs_source_t* source, const char* key, const char* value);
// obs_source_create, except that a type libobs does not know gives null
// (libobs itself would make a placeholder source of it).
obs_source_t* CreateKnownSource(const char* id, const char* name);
// (display name, value) pairs of the "device_id" list of type `id`.
std::vector<std::pair<std::string, std::string>> get_source_device_list(const char* id);
// The same pairs read from a description.
std::vector<std::pair<std::string, std::string>> DeviceListFromDescription(const base::Value* description,
                                                                           const char* list_name = "device_id");

// Drops the references that the hidden property sources made by
// get_source_device_list keep for the run (the scene-data reset calls it).
void release_hidden_property_sources();

class SceneConfigMgr {
 public:
  static SceneConfigMgr* instance();

  SceneConfigMgr() = default;
  SceneConfigMgr(const SceneConfigMgr&) = delete;
  SceneConfigMgr& operator=(const SceneConfigMgr&) = delete;

  // A copy of the cached description of type `id`, made on first request.
  void GetSourceProperties(std::string id, std::unique_ptr<base::Value>& out);
  // Tests: forget every cached description.
  void ClearForTesting() { cache_.clear(); }

 private:
  std::map<std::string, std::unique_ptr<base::Value>> cache_;
};

}  // namespace sorvi_sdk
