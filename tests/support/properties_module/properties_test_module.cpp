/*
 * A libobs module of test source types. The two full property sources build one form of every
 * property kind, and each property gets a modified callback that a test steers through the
 * "test_rebuild" setting. Their counters are read back through the "pv_test_counts" proc handler.
 * The interactive source logs each mouse, wheel, focus and key call as a text line under a mutex,
 * and hands the log out or clears it through its own proc handlers. The filter types pass their
 * input through unchanged. obs_module_load registers all of these when the module is initialised.
 */
#include "properties_test_module.h"

#include <obs-module.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

OBS_DECLARE_MODULE()

namespace {

// Per-source data for the property sources. The counters are atomic because libobs may call
// update, the buttons and the proc handler on different threads.
struct TestSource {
  obs_source_t* source = nullptr;
  std::atomic<int> updates{0};
  std::atomic<int> buttonTrue{0};
  std::atomic<int> buttonFalse{0};
};

// Asks libobs to rebuild the form only when "test_rebuild" names this very property. For example,
// with test_rebuild set to "int", only the "int" property returns true. An unset or null string
// never matches.
bool ChosenModified(obs_properties_t*, obs_property_t* p, obs_data_t* settings) {
  const char* chosen = obs_data_get_string(settings, pv_test::kRebuildSetting);
  return chosen && std::strcmp(chosen, obs_property_name(p)) == 0;
}

// Returning true makes libobs refresh the form, so a test can see the new "text" description. A
// null data pointer is skipped rather than counted.
bool ButtonTrue(obs_properties_t* props, obs_property_t*, void* data) {
  if (auto* s = static_cast<TestSource*>(data))
    ++s->buttonTrue;
  // The rebuilt form shows the changed description.
  obs_property_set_description(obs_properties_get(props, "text"), pv_test::kButtonClickedTextDescription);
  return true;
}

// Changes the same description as ButtonTrue but returns false, so no refresh is asked for; a test
// can use this to check the form stays as it was.
bool ButtonFalse(obs_properties_t* props, obs_property_t*, void* data) {
  if (auto* s = static_cast<TestSource*>(data))
    ++s->buttonFalse;
  obs_property_set_description(obs_properties_get(props, "text"), pv_test::kButtonClickedTextDescription);
  return false;
}

// Builds the full form. Both registered full sources call this, so the two differ only in the
// deferred flag.
obs_properties_t* FullProperties(bool deferred) {
  obs_properties_t* props = obs_properties_create();
  // With this flag, libobs may delay applying edits instead of updating on every change.
  if (deferred)
    obs_properties_set_flags(props, OBS_PROPERTIES_DEFER_UPDATE);

  obs_properties_add_bool(props, "bool", "Bool");
  obs_property_set_enabled(obs_properties_add_bool(props, "bool_disabled", "Bool disabled"), false);
  obs_properties_add_bool(props, "need_beautify", "Beautify");

  obs_properties_add_int(props, "int", "Int", 0, 100, 1);
  obs_properties_add_int_slider(props, "int_slider", "Int slider", 0, 100, 5);
  obs_property_set_enabled(obs_properties_add_int(props, "int_disabled", "Int disabled", 0, 10, 1), false);

  obs_properties_add_float(props, "float", "Float", 0.0, 10.0, 0.5);
  obs_properties_add_float_slider(props, "float_slider", "Float slider", 0.0, 10.0, 0.5);
  // Edge cases for the UI: a slider with a step of zero, and one whose span is too wide for plain
  // integer slider positions.
  obs_properties_add_float_slider(props, "float_zero_step", "Float zero step", 0.0, 10.0, 0.0);
  obs_properties_add_float_slider(props, "float_huge_span", "Float huge span", -1e300, 1e300, 1.0);

  obs_properties_add_text(props, "text", "Text", OBS_TEXT_DEFAULT);
  obs_properties_add_text(props, "password", "Password", OBS_TEXT_PASSWORD);
  obs_properties_add_text(props, "multiline", "Multiline", OBS_TEXT_MULTILINE);
  // This property is present in the list but hidden, so the UI must skip it.
  obs_property_set_visible(obs_properties_add_text(props, "text_hidden", "Hidden text", OBS_TEXT_DEFAULT), false);

  obs_properties_add_path(props, "path_file", "Path file", OBS_PATH_FILE, "Text files (*.txt);;All files (*)", nullptr);
  obs_properties_add_path(props, "path_save", "Path save", OBS_PATH_FILE_SAVE, "Text files (*.txt)", nullptr);
  obs_properties_add_path(props, "path_dir", "Path directory", OBS_PATH_DIRECTORY, nullptr, nullptr);

  obs_property_t* p = obs_properties_add_list(props, "list_int", "List int", OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
  obs_property_list_add_int(p, "One", 1);
  obs_property_list_add_int(p, "Two", 2);
  obs_property_list_add_int(p, "Three", 3);

  p = obs_properties_add_list(props, "list_float", "List float", OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_FLOAT);
  obs_property_list_add_float(p, "24 fps", 24.0);
  obs_property_list_add_float(p, "30 fps", 30.0);
  obs_property_list_add_float(p, "60 fps", 60.0);

  p = obs_properties_add_list(props, "list_string", "List string", OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
  obs_property_list_add_string(p, "Alpha", "a");
  obs_property_list_add_string(p, "Beta", "b");
  obs_property_list_add_string(p, "Disabled", "d");
  // Index 2 is the "Disabled" entry, the third one added above.
  obs_property_list_item_disable(p, 2, true);

  p = obs_properties_add_list(props, "list_string_edit", "List string editable", OBS_COMBO_TYPE_EDITABLE,
                              OBS_COMBO_FORMAT_STRING);
  obs_property_list_add_string(p, "Alpha", "a");
  obs_property_list_add_string(p, "Beta", "b");

  obs_properties_add_color(props, "color", "Color");
  obs_properties_add_button(props, "button_true", pv_test::kButtonTrueDescription, ButtonTrue);
  obs_properties_add_button(props, "button_false", "Button (false)", ButtonFalse);
  obs_properties_add_font(props, "font", "Font");

  obs_properties_add_editable_list(props, "elist_strings", "Editable strings", OBS_EDITABLE_LIST_TYPE_STRINGS,
                                   nullptr, nullptr);
  obs_properties_add_editable_list(props, "elist_files", "Editable files", OBS_EDITABLE_LIST_TYPE_FILES,
                                   "Images (*.png)", "/tmp");
  obs_properties_add_editable_list(props, "elist_media", "Editable media", OBS_EDITABLE_LIST_TYPE_FILES_AND_URLS,
                                   nullptr, nullptr);

  p = obs_properties_add_frame_rate(props, "frame_rate", "Frame rate");
  // Two ranges: 5–30, and a single rate of 60. Together with the two named options below, this
  // tests mixed frame-rate choices.
  obs_property_frame_rate_fps_range_add(p, media_frames_per_second{5, 1}, media_frames_per_second{30, 1});
  obs_property_frame_rate_fps_range_add(p, media_frames_per_second{60, 1}, media_frames_per_second{60, 1});
  obs_property_frame_rate_option_add(p, "match", "Match output");
  obs_property_frame_rate_option_add(p, "highest", "Highest");

  // The group's properties are a separate obs_properties_t, handed to props as a single group
  // property.
  obs_properties_t* group = obs_properties_create();
  obs_properties_add_bool(group, "group_bool", "Group bool");
  obs_properties_add_group(props, "group", "Group", OBS_GROUP_NORMAL, group);
  obs_properties_add_color_alpha(props, "color_alpha", "Color alpha");

  // This is set last, after every property has been added to props, so each one added above gets
  // ChosenModified.
  for (obs_property_t* q = obs_properties_first(props); q; obs_property_next(&q))
    obs_property_set_modified_callback(q, ChosenModified);
  return props;
}

// Defaults for the full sources. Properties not listed here start at libobs's zero or empty
// values.
void FullDefaults(obs_data_t* settings) {
  obs_data_set_default_int(settings, "int", 10);
  obs_data_set_default_int(settings, "int_slider", 50);
  obs_data_set_default_double(settings, "float", 2.5);
  obs_data_set_default_double(settings, "float_slider", 5.0);
  obs_data_set_default_double(settings, "float_zero_step", 1.0);
  obs_data_set_default_string(settings, "text", "ab");
  obs_data_set_default_string(settings, "password", "secret");
  obs_data_set_default_string(settings, "multiline", "line");
  obs_data_set_default_int(settings, "list_int", 1);
  obs_data_set_default_double(settings, "list_float", 30.0);
  obs_data_set_default_string(settings, "list_string", "a");
  obs_data_set_default_string(settings, "list_string_edit", "a");
  obs_data_set_default_int(settings, "color", 0xFF0000FF);
  obs_data_t* font = obs_data_create();
  obs_data_set_string(font, "face", "DejaVu Sans");
  obs_data_set_string(font, "style", "Book");
  obs_data_set_int(font, "size", 12);
  obs_data_set_int(font, "flags", 0);
  // The default stores the object, so this function's own reference is dropped straight away.
  obs_data_set_default_obj(settings, "font", font);
  obs_data_release(font);
  obs_data_set_default_frames_per_second(settings, "frame_rate", media_frames_per_second{30, 1}, nullptr);
}

// Copies the three counters into the proc call's out values; reading an atomic gives its current
// value.
void Counts(void* data, calldata_t* cd) {
  auto* s = static_cast<TestSource*>(data);
  calldata_set_int(cd, "updates", s->updates);
  calldata_set_int(cd, "button_true", s->buttonTrue);
  calldata_set_int(cd, "button_false", s->buttonFalse);
}

// The proc handler is registered on the source with s as its data, so it stays valid until Destroy
// deletes s.
void* Create(obs_data_t*, obs_source_t* source) {
  auto* s = new TestSource;
  s->source = source;
  proc_handler_add(obs_source_get_proc_handler(source),
                   "void pv_test_counts(out int updates, out int button_true, out int button_false)", Counts, s);
  return s;
}

void Destroy(void* data) { delete static_cast<TestSource*>(data); }

// Counts every update libobs delivers, whether it comes straight away or deferred.
void Update(void* data, obs_data_t*) { ++static_cast<TestSource*>(data)->updates; }

// Shared setup for the property sources. The display name is kept as type_data and returned by
// get_name, so it has to outlive the registration; every caller passes a string literal. With no
// output flags, these sources have properties only.
obs_source_info BaseInfo(const char* id, const char* name) {
  obs_source_info info = {};
  info.id = id;
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = 0;
  info.get_name = [](void* type_data) { return static_cast<const char*>(type_data); };
  info.type_data = const_cast<char*>(name);
  info.create = Create;
  info.destroy = Destroy;
  info.update = Update;
  return info;
}

// The interactive source: every interaction call as one line.
struct InteractiveSource {
  // These are atomic because get_width and get_height read them while update may be writing them.
  std::atomic<uint32_t> width{1280};
  std::atomic<uint32_t> height{720};
  std::mutex mutex;
  std::vector<std::string> calls;

  void Record(std::string line) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(std::move(line));
  }
};

std::string MouseText(const obs_mouse_event* event) {
  return std::to_string(event->x) + " " + std::to_string(event->y) + " " + std::to_string(event->modifiers);
}

// Reads width and height, falling back to the 1280 x 720 defaults when they are not set.
void InteractiveUpdate(void* data, obs_data_t* settings) {
  auto* s = static_cast<InteractiveSource*>(data);
  s->width = uint32_t(obs_data_get_int(settings, "width"));
  s->height = uint32_t(obs_data_get_int(settings, "height"));
}

// Copies the log while holding the lock and sets the out string after releasing it. Each line ends
// with "\n"; an empty log gives an empty string.
void InteractionsLog(void* data, calldata_t* cd) {
  auto* s = static_cast<InteractiveSource*>(data);
  std::string text;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    for (const std::string& line : s->calls)
      text += line + "\n";
  }
  calldata_set_string(cd, "log", text.c_str());
}

void InteractionsClear(void* data, calldata_t*) {
  auto* s = static_cast<InteractiveSource*>(data);
  std::lock_guard<std::mutex> lock(s->mutex);
  s->calls.clear();
}

// The video and interaction flags make libobs forward mouse, key and focus calls to the callbacks
// below.
obs_source_info InteractiveInfo() {
  obs_source_info info = {};
  info.id = pv_test::kInteractiveSourceId;
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_INTERACTION;
  info.get_name = [](void*) -> const char* { return "Interactive test source"; };
  info.create = [](obs_data_t* settings, obs_source_t* source) -> void* {
    auto* s = new InteractiveSource;
    // Applies the settings, defaults included, before any size is asked for, so get_width never
    // sees an unset value.
    InteractiveUpdate(s, settings);
    proc_handler_t* ph = obs_source_get_proc_handler(source);
    proc_handler_add(ph, "void pv_test_interactions(out string log)", InteractionsLog, s);
    proc_handler_add(ph, "void pv_test_interactions_clear()", InteractionsClear, s);
    return s;
  };
  info.destroy = [](void* data) { delete static_cast<InteractiveSource*>(data); };
  info.update = InteractiveUpdate;
  info.get_defaults = [](obs_data_t* settings) {
    obs_data_set_default_int(settings, "width", 1280);
    obs_data_set_default_int(settings, "height", 720);
  };
  info.get_width = [](void* data) { return static_cast<InteractiveSource*>(data)->width.load(); };
  info.get_height = [](void* data) { return static_cast<InteractiveSource*>(data)->height.load(); };
  // Draws nothing; the source only needs a size to receive interaction.
  info.video_render = [](void*, gs_effect_t*) {};
  // For example, a single press at (10, 20) with no modifiers and button type 0 logs "click 10 20
  // 0 0 0 1".
  info.mouse_click = [](void* data, const obs_mouse_event* event, int32_t type, bool up, uint32_t count) {
    static_cast<InteractiveSource*>(data)->Record("click " + MouseText(event) + " " + std::to_string(type) + " " +
                                                  std::to_string(up ? 1 : 0) + " " + std::to_string(count));
  };
  info.mouse_move = [](void* data, const obs_mouse_event* event, bool leave) {
    static_cast<InteractiveSource*>(data)->Record("move " + MouseText(event) + " " + std::to_string(leave ? 1 : 0));
  };
  info.mouse_wheel = [](void* data, const obs_mouse_event* event, int dx, int dy) {
    static_cast<InteractiveSource*>(data)->Record("wheel " + MouseText(event) + " " + std::to_string(dx) + " " +
                                                  std::to_string(dy));
  };
  info.focus = [](void* data, bool focus) {
    static_cast<InteractiveSource*>(data)->Record(std::string("focus ") + (focus ? "1" : "0"));
  };
  // A null text becomes an empty field, which leaves two spaces in a row; split lines on single
  // spaces to keep each field in its place.
  info.key_click = [](void* data, const obs_key_event* event, bool up) {
    static_cast<InteractiveSource*>(data)->Record(
        "key " + std::to_string(event->modifiers) + " " + std::string(event->text ? event->text : "") + " " +
        std::to_string(event->native_modifiers) + " " + std::to_string(event->native_scancode) + " " +
        std::to_string(event->native_vkey) + " " + std::to_string(up ? 1 : 0));
  };
  return info;
}

// Pass-through filters with chosen output flags.
obs_source_info FilterInfo(const char* id, const char* name, uint32_t flags) {
  obs_source_info info = {};
  info.id = id;
  info.type = OBS_SOURCE_TYPE_FILTER;
  info.output_flags = flags;
  info.type_data = const_cast<char*>(name);
  info.get_name = [](void* type_data) { return static_cast<const char*>(type_data); };
  // The filter's data is the source itself, so destroy has nothing to free.
  info.create = [](obs_data_t*, obs_source_t* source) -> void* { return source; };
  info.destroy = [](void*) {};
  // A synchronous video filter renders its target unchanged by skipping itself.
  if ((flags & OBS_SOURCE_VIDEO) != 0 && (flags & OBS_SOURCE_ASYNC) == 0)
    info.video_render = [](void* data, gs_effect_t*) {
      obs_source_skip_video_filter(static_cast<obs_source_t*>(data));
    };
  // Asynchronous frames and audio buffers are returned as they came.
  if ((flags & OBS_SOURCE_ASYNC) != 0)
    info.filter_video = [](void*, obs_source_frame* frame) { return frame; };
  if ((flags & OBS_SOURCE_AUDIO) != 0)
    info.filter_audio = [](void*, obs_audio_data* audio) { return audio; };
  return info;
}

}  // namespace

// Registers every type. libobs copies each info struct during registration, so local structs are
// enough.
bool obs_module_load(void) {
  obs_source_info full = BaseInfo(pv_test::kSourceId, "Properties test source");
  full.get_defaults = FullDefaults;
  full.get_properties = [](void*) { return FullProperties(false); };
  obs_register_source(&full);

  obs_source_info deferred = BaseInfo(pv_test::kDeferredSourceId, "Properties test source (deferred)");
  deferred.get_defaults = FullDefaults;
  deferred.get_properties = [](void*) { return FullProperties(true); };
  obs_register_source(&deferred);

  obs_source_info empty = BaseInfo(pv_test::kEmptySourceId, "Properties test source (empty)");
  // No defaults and an empty form, for testing how the UI handles a source with nothing to show.
  empty.get_properties = [](void*) { return obs_properties_create(); };
  obs_register_source(&empty);

  obs_source_info single = BaseInfo(pv_test::kSingleRateSourceId, "Properties test source (one rate)");
  single.get_properties = [](void*) {
    obs_properties_t* props = obs_properties_create();
    obs_property_t* p = obs_properties_add_frame_rate(props, "frame_rate", "Frame rate");
    // Both ends are 2997/100, so the range holds exactly one rate.
    obs_property_frame_rate_fps_range_add(p, media_frames_per_second{2997, 100}, media_frames_per_second{2997, 100});
    return props;
  };
  obs_register_source(&single);

  obs_source_info interactive = InteractiveInfo();
  obs_register_source(&interactive);

  // Registered in the order of this array.
  const obs_source_info filters[] = {
      FilterInfo(pv_test::kVideoFilterId, "Test video filter", OBS_SOURCE_VIDEO),
      FilterInfo(pv_test::kAudioFilterId, "Test audio filter", OBS_SOURCE_AUDIO),
      FilterInfo(pv_test::kAsyncFilterId, "Test async filter", OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC),
      FilterInfo(pv_test::kAudioVideoFilterId, "Test audio-video filter", OBS_SOURCE_VIDEO | OBS_SOURCE_AUDIO),
  };
  for (const obs_source_info& info : filters)
    obs_register_source(&info);
  return true;
}
