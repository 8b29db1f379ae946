/*
 * Builds dictionaries of a libobs source's visible properties and their current values, with each
 * list property turned into an array of plist_name/plist_value entries. A type with no source in
 * use is described through a hidden source named by the id plus a fixed suffix, found by name or
 * created. SceneConfigMgr caches one description per type and hands out deep copies. Device lists
 * are read back out of these descriptions as name/value pairs. Hidden audio capture sources
 * created here keep a reference until release_hidden_property_sources drops it.
 */
#include "SceneConfigMgr.h"

#include <cstring>

#include <obs/util/base.h>

namespace sorvi_sdk {

const char kHiddenSourceSuffix[] = "_inner_used_for_get_property";

namespace {

// The input capture type gets a device chosen on creation, and hidden sources of both types stay
// referenced.
constexpr const char* kInputCapture = "coreaudio_input_capture";
constexpr const char* kOutputCapture = "coreaudio_output_capture";

// Each item becomes a dictionary whose plist_value keeps the combo's int, float or string type;
// items in any other format are skipped.
std::unique_ptr<base::ListValue> DescribeList(obs_property_t* property) {
  auto list = std::make_unique<base::ListValue>();
  const obs_combo_format format = obs_property_list_format(property);
  const size_t count = obs_property_list_item_count(property);
  for (size_t i = 0; i < count; ++i) {
    const char* item_name = obs_property_list_item_name(property, i);
    const std::string name = item_name ? item_name : "";
    auto item = std::make_unique<base::DictionaryValue>();
    switch (format) {
      case OBS_COMBO_FORMAT_INT:
        item->SetString("plist_name", name);
        item->SetInt64("plist_value", obs_property_list_item_int(property, i));
        break;
      case OBS_COMBO_FORMAT_FLOAT:
        item->SetString("plist_name", name);
        item->SetDouble("plist_value", obs_property_list_item_float(property, i));
        break;
      case OBS_COMBO_FORMAT_STRING: {
        const char* v = obs_property_list_item_string(property, i);
        const std::string value = v ? v : "";
        // A string item with neither a name nor a value is left out of the list.
        if (name.empty() && value.empty())
          continue;
        item->SetString("plist_name", name);
        item->SetString("plist_value", value);
        break;
      }
      default:
        continue;
    }
    list->Append(std::move(item));
  }
  return list;
}

// Holds one reference for each kept hidden source.
std::vector<obs_source_t*>& KeptHiddenSources() {
  static std::vector<obs_source_t*> kept;
  return kept;
}

}  // namespace

obs_source_t* CreateKnownSource(const char* id, const char* name) {
  // A type id with no display name is treated as unknown, and no source is created for it.
  if (obs_source_get_display_name(id) == nullptr)
    return nullptr;
  return obs_source_create(id, name, nullptr, nullptr);
}

void get_property_from_source(OBSSource source, std::unique_ptr<base::Value>& out) {
  auto description = std::make_unique<base::DictionaryValue>();
  obs_data_t* settings = obs_source_get_settings(source);
  obs_properties_t* properties = obs_source_properties(source);
  // The walk stops at the first invalid or hidden property, so no property after it is described.
  for (obs_property_t* p = obs_properties_first(properties); p != nullptr;) {
    const char* name = obs_property_name(p);
    const obs_property_type type = obs_property_get_type(p);
    if (type == OBS_PROPERTY_INVALID || !obs_property_visible(p))
      break;
    switch (type) {
      case OBS_PROPERTY_BOOL:
        description->SetBoolean(name, obs_data_get_bool(settings, name));
        break;
      case OBS_PROPERTY_INT:
        // obs_data_get_int gives 64 bits; the value is narrowed to int for the dictionary.
        description->SetInteger(name, static_cast<int>(obs_data_get_int(settings, name)));
        break;
      case OBS_PROPERTY_FLOAT:
        description->SetDouble(name, obs_data_get_double(settings, name));
        break;
      case OBS_PROPERTY_TEXT: {
        const char* text = obs_data_get_string(settings, name);
        description->SetString(name, text ? text : "");
        break;
      }
      case OBS_PROPERTY_LIST:
        // A list with no items is left out, so its key is absent rather than holding an empty
        // array.
        if (obs_property_list_item_count(p) > 0)
          description->Set(name, DescribeList(p));
        break;
      default:
        break;
    }
    if (!obs_property_next(&p))
      break;
  }
  // The properties object and the settings reference belong to this call and are released before
  // the result is handed over.
  obs_properties_destroy(properties);
  obs_data_release(settings);
  // out is replaced even when no property was described, leaving an empty dictionary.
  out = std::move(description);
}

void get_property_from_scene_item(OBSSceneItem item, std::unique_ptr<base::Value>& out) {
  get_property_from_source(OBSSource(obs_sceneitem_get_source(item)), out);
}

void adjust_properties_settings_for_source(obs_source_t* source, const char* key, const char* value) {
  if (source == nullptr)
    return;
  // The change goes in an object of its own: libobs has no lock on a source's
  // settings object, so nothing but libobs's own apply writes into it.
  obs_data_t* changes = obs_data_create();
  obs_data_set_string(changes, key, value);
  obs_source_update(source, changes);
  obs_data_release(changes);
}

std::vector<std::pair<std::string, std::string>> DeviceListFromDescription(const base::Value* description,
                                                                           const char* list_name) {
  std::vector<std::pair<std::string, std::string>> devices;
  const base::DictionaryValue* dict = nullptr;
  // A missing or wrongly typed level gives an empty or shorter list, never an error.
  if (description == nullptr || !description->GetAsDictionary(&dict))
    return devices;
  const base::ListValue* list = nullptr;
  if (!dict->GetList(list_name, &list))
    return devices;
  for (size_t i = 0; i < list->GetSize(); ++i) {
    const base::Value* entry = nullptr;
    const base::DictionaryValue* item = nullptr;
    if (!list->Get(i, &entry) || entry == nullptr || !entry->GetAsDictionary(&item))
      continue;
    std::string name, value;
    item->GetString("plist_name", &name);
    const base::Value* raw = nullptr;
    // Only a string plist_value is copied; an int or float value leaves the pair's value empty,
    // though the name is kept.
    if (item->Get("plist_value", &raw) && raw != nullptr && raw->IsType(base::Value::TYPE_STRING))
      raw->GetAsString(&value);
    devices.emplace_back(name, value);
  }
  return devices;
}

void get_property_from_source_default(std::string id, std::unique_ptr<base::Value>& out) {
  const std::string name = id + kHiddenSourceSuffix;
  // A source found by name comes with an added reference, which the release at the end gives back.
  obs_source_t* source = obs_get_source_by_name(name.c_str());
  bool created = false;
  if (source == nullptr) {
    source = CreateKnownSource(id.c_str(), name.c_str());
    if (source == nullptr)
      return;
    created = true;
  }
  get_property_from_source(OBSSource(source), out);

  // Only a freshly created input capture source gets a device chosen; an existing one keeps its
  // setting.
  if (created && id == kInputCapture) {
    const auto devices = DeviceListFromDescription(out.get());
    const std::string* chosen = nullptr;
    // A single device is taken as is; otherwise the first entry whose value is not "default" wins,
    // so [default, usb1, usb2] picks usb1, and an all-default list picks nothing.
    if (devices.size() == 1) {
      chosen = &devices[0].second;
    } else {
      for (const auto& device : devices) {
        if (device.second != "default") {
          chosen = &device.second;
          blog(LOG_WARNING, "SOURCE_WASAPI_INPUT_CAPTURE property device_id: %s", chosen->c_str());
          break;
        }
      }
    }
    // out was filled before this change, so it still shows the earlier device_id.
    if (chosen != nullptr)
      adjust_properties_settings_for_source(source, "device_id", chosen->c_str());
  }
  // A hidden audio source made here keeps its reference for the run, so later
  // calls find it by name; a lookup's extra reference is given back.
  if ((id != kInputCapture && id != kOutputCapture) || !created)
    obs_source_release(source);
  else
    KeptHiddenSources().push_back(source);
}

void release_hidden_property_sources() {
  // Each kept source loses the reference taken at creation; clearing the vector means a second
  // call releases nothing again.
  for (obs_source_t* source : KeptHiddenSources())
    obs_source_release(source);
  KeptHiddenSources().clear();
}

SceneConfigMgr* SceneConfigMgr::instance() {
  static SceneConfigMgr* manager = new SceneConfigMgr();  // kept until the process ends
  return manager;
}

void SceneConfigMgr::GetSourceProperties(std::string id, std::unique_ptr<base::Value>& out) {
  // A hit returns a deep copy, so callers may change out without touching the cache.
  auto it = cache_.find(id);
  if (it != cache_.end()) {
    out = it->second->CreateDeepCopy();
    return;
  }
  get_property_from_source_default(id, out);
  if (out)
    cache_[id] = out->CreateDeepCopy();
}

std::vector<std::pair<std::string, std::string>> get_source_device_list(const char* id) {
  // description starts empty, so when no hidden source can be had, no pairs come back and nothing
  // is cached.
  std::unique_ptr<base::Value> description;
  SceneConfigMgr::instance()->GetSourceProperties(id, description);
  return DeviceListFromDescription(description.get());
}

}  // namespace sorvi_sdk
