// Every type the studio creates exists, and lists its properties with the
// names the studio reads, lists before any invisible property.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "obs_test_env.h"

namespace sorvi_test {
namespace {

// One parameter row: the type id, the libobs type it must have, and the property names that must
// come first.
struct TypeCase {
  const char* id;
  obs_source_type type;
  std::vector<std::string> leading;  // the first properties, in this order
};

class PropertiesTest : public ::testing::TestWithParam<TypeCase> {};

// Walks properties in list order; obs_property_next sets p to null after the last.
std::vector<std::string> Names(obs_properties_t* props) {
  std::vector<std::string> out;
  for (obs_property_t* p = obs_properties_first(props); p; obs_property_next(&p)) out.push_back(obs_property_name(p));
  return out;
}

TEST_P(PropertiesTest, CreatesAndListsPropertiesInOrder) {
  const TypeCase& c = GetParam();
  // Names are unique per type, for example "props-image_source".
  obs_source_t* source = obs_source_create(c.id, (std::string("props-") + c.id).c_str(), nullptr, nullptr);
  ASSERT_NE(source, nullptr) << c.id;
  EXPECT_EQ(obs_source_get_type(source), c.type);
  EXPECT_STREQ(obs_source_get_id(source), c.id);
  obs_properties_t* props = obs_source_properties(source);
  ASSERT_NE(props, nullptr);
  const auto names = Names(props);
  // More properties than listed are allowed; only the prefix is compared, position by position.
  ASSERT_GE(names.size(), c.leading.size()) << c.id;
  for (size_t i = 0; i < c.leading.size(); ++i) EXPECT_EQ(names[i], c.leading[i]) << c.id << " #" << i;

  // The studio's description walk stops at the first invisible property.
  bool invisible_seen = false;
  // The flag never resets, so once any invisible property is seen every later list property fails:
  // visible A, hidden B, list C fails at C, while a list before B passes.
  for (obs_property_t* p = obs_properties_first(props); p; obs_property_next(&p)) {
    if (!obs_property_visible(p)) invisible_seen = true;
    if (obs_property_get_type(p) == OBS_PROPERTY_LIST) {
      EXPECT_FALSE(invisible_seen) << c.id << ": list " << obs_property_name(p) << " after an invisible property";
    }
  }
  // The properties are destroyed before the source they came from is released.
  obs_properties_destroy(props);
  obs_source_release(source);
}

// Each case is named after its type id, such as AllTypes/PropertiesTest.color_source; ids hold
// only letters, digits and underscores, as test names need.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, PropertiesTest,
    ::testing::Values(
        TypeCase{"coreaudio_input_capture", OBS_SOURCE_TYPE_INPUT, {"device_id"}},
        TypeCase{"coreaudio_output_capture", OBS_SOURCE_TYPE_INPUT, {"device_id"}},
        TypeCase{"av_capture_input", OBS_SOURCE_TYPE_INPUT, {"device", "preset", "use_preset", "need_beautify"}},
        TypeCase{"display_capture", OBS_SOURCE_TYPE_INPUT, {"monitor", "capture_cursor"}},
        TypeCase{"window_capture", OBS_SOURCE_TYPE_INPUT, {"window", "capture_cursor"}},
        TypeCase{"ffmpeg_source", OBS_SOURCE_TYPE_INPUT, {"is_local_file", "local_file", "looping", "input"}},
        TypeCase{"image_source", OBS_SOURCE_TYPE_INPUT, {"file"}},
        TypeCase{"text_ft2_source", OBS_SOURCE_TYPE_INPUT, {"font", "text"}},
        TypeCase{"color_source", OBS_SOURCE_TYPE_INPUT, {"color", "width", "height"}},
        TypeCase{"kivo_source", OBS_SOURCE_TYPE_INPUT, {"width", "height"}},
        TypeCase{"noise_suppress_filter", OBS_SOURCE_TYPE_FILTER, {"suppress_level"}}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.id); });

// The studio builds its default transitions from the types that are not
// configurable, in registration order: cut first, then fade.
TEST(TransitionTypes, AreNotConfigurableAndCutComesFirst) {
  // Keeps only non-configurable transition types, in the order obs_enum_transition_types gives
  // them.
  std::vector<std::string> plain;
  const char* id = nullptr;
  for (size_t i = 0; obs_enum_transition_types(i, &id); ++i)
    if (!obs_is_source_configurable(id)) plain.push_back(id);
  ASSERT_GE(plain.size(), 2u);
  EXPECT_EQ(plain[0], "cut_transition");
  EXPECT_EQ(plain[1], "fade_transition");
  obs_source_t* cut = obs_source_create_private("cut_transition", "Cut", nullptr);
  obs_source_t* fade = obs_source_create_private("fade_transition", "Fade", nullptr);
  ASSERT_NE(cut, nullptr);
  ASSERT_NE(fade, nullptr);
  // Cut must report a fixed transition and fade must not.
  EXPECT_TRUE(obs_transition_fixed(cut));
  EXPECT_FALSE(obs_transition_fixed(fade));
  obs_source_release(cut);
  obs_source_release(fade);
}

// The module's texts of one language, as the build tree holds them
// (key="text" lines).
std::map<std::string, std::string> ModuleTexts(const std::string& locale) {
  std::map<std::string, std::string> out;
  // Falls back to the current directory when PELLUM_BUILD_DIR is unset.
  const char* build = std::getenv("PELLUM_BUILD_DIR");
  // A missing file leaves the map empty, which the en-US assertion below catches.
  std::ifstream in(std::string(build ? build : ".") + "/plugins/sorvi-plugins/locale/" + locale + ".ini");
  std::string line;
  while (std::getline(in, line)) {
    // For the line foo="Bar" (9 chars), eq is 3, the key is "foo" and the text is substr(5, 9-3-3)
    // = "Bar"; comments, blank lines and lines without a quoted value are skipped, and escapes are
    // not decoded.
    const size_t eq = line.find("=\"");
    if (line.empty() || line[0] == '#' || eq == std::string::npos || line.back() != '"') continue;
    out[line.substr(0, eq)] = line.substr(eq + 2, line.size() - eq - 3);
  }
  return out;
}

// Every label of every type the module registers (sources, filters,
// transitions, encoders, outputs, services) is a text of the studio's
// language: none is a bare key or, in Chinese, an English fallback.
TEST(ModuleTexts, EveryPropertyLabelIsATextOfTheLanguage) {
  const auto english = ModuleTexts("en-US"), chinese = ModuleTexts("zh-CN");
  ASSERT_FALSE(english.empty()) << "no en-US texts beside the module";
  std::set<std::string> englishKeys, chineseKeys;
  for (const auto& [key, text] : english) englishKeys.insert(key);
  for (const auto& [key, text] : chinese) chineseKeys.insert(key);
  // Both languages must define exactly the same keys.
  EXPECT_EQ(englishKeys, chineseKeys);

  using Getter = obs_properties_t* (*)(const char*);
  using Enum = bool (*)(size_t, const char**);
  // Each pair lists one kind of type and fetches its default properties by id; filters and
  // transitions are source types, so the source enumerator covers them.
  const std::vector<std::pair<Enum, Getter>> kinds{{obs_enum_source_types, obs_get_source_properties},
                                                   {obs_enum_encoder_types, obs_get_encoder_properties},
                                                   {obs_enum_output_types, obs_get_output_properties},
                                                   {obs_enum_service_types, obs_get_service_properties}};
  for (const auto* texts : {&english, &chinese}) {
    const char* locale = texts == &english ? "en-US" : "zh-CN";
    // The locale is set before properties are fetched so labels come in that language; known holds
    // texts, not keys, so a label passes only if it equals some text of the file.
    obs_set_locale(locale);
    std::set<std::string> known;
    for (const auto& [key, text] : *texts) known.insert(text);
    size_t labels = 0;
    for (const auto& [enumerate, get] : kinds) {
      const char* id = nullptr;
      for (size_t i = 0; enumerate(i, &id); ++i) {
        obs_properties_t* props = get(id);
        for (obs_property_t* p = obs_properties_first(props); p; obs_property_next(&p)) {
          const char* label = obs_property_description(p);
          // Empty or missing labels are skipped and not counted.
          if (!label || !*label) continue;
          ++labels;
          EXPECT_TRUE(known.count(label)) << locale << ": " << id << "." << obs_property_name(p) << " shows \""
                                          << label << "\"";
        }
        obs_properties_destroy(props);
      }
    }
    // More than 40 labels per language keeps the check from passing with almost nothing walked.
    EXPECT_GT(labels, 40u) << locale;
  }
  // Puts English back for the tests that follow.
  obs_set_locale("en-US");
}

TEST(FakeDevices, ListDefaultFirstThenDevices) {
  struct Case {
    const char* id;
    const char* prop;
    std::vector<std::string> values;
  } cases[] = {
      {"coreaudio_input_capture", "device_id", {"default", "fake-mic-0", "fake-mic-1"}},
      {"coreaudio_output_capture", "device_id", {"default", "fake-speaker-0"}},
      {"av_capture_input", "device", {"fake-camera-0", "fake-camera-1"}},
  };
  // Lists are compared whole, order included, so default must lead the microphone and speaker
  // lists.
  for (const Case& c : cases) {
    obs_properties_t* props = obs_get_source_properties(c.id);
    ASSERT_NE(props, nullptr) << c.id;
    obs_property_t* list = obs_properties_get(props, c.prop);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> values;
    for (size_t i = 0; i < obs_property_list_item_count(list); ++i)
      values.push_back(obs_property_list_item_string(list, i));
    EXPECT_EQ(values, c.values) << c.id;
    obs_properties_destroy(props);
  }
  // The preset list must hold an item shown as 1280x720 with the AVCaptureSessionPreset1280x720
  // value; other presets are ignored.
  obs_properties_t* cam = obs_get_source_properties("av_capture_input");
  obs_property_t* preset = obs_properties_get(cam, "preset");
  bool has720 = false;
  for (size_t i = 0; i < obs_property_list_item_count(preset); ++i)
    has720 = has720 || (std::string(obs_property_list_item_name(preset, i)) == "1280x720" &&
                        std::string(obs_property_list_item_string(preset, i)) == "AVCaptureSessionPreset1280x720");
  EXPECT_TRUE(has720);
  obs_properties_destroy(cam);
}

// Without fake mode and without a sound server the lists are empty and the
// sources stay silent, with at most one line in the log and no errors.
TEST(NoDevices, EmptyListsSilentSourcesQuietLog) {
  // The variable is saved because this test removes it and restores it at the end.
  const std::string saved = std::getenv("SORVI_FAKE_DEVICES") ? std::getenv("SORVI_FAKE_DEVICES") : "";
  unsetenv("SORVI_FAKE_DEVICES");
  // Cleared so only log lines from this test are counted.
  ClearLog();
  for (const char* id : {"coreaudio_input_capture", "coreaudio_output_capture"}) {
    obs_properties_t* props = obs_get_source_properties(id);
    EXPECT_EQ(obs_property_list_item_count(obs_properties_get(props, "device_id")), 0u) << id;
    obs_properties_destroy(props);
  }
  obs_source_t* mic = obs_source_create("coreaudio_input_capture", "no-device-mic", nullptr, nullptr);
  obs_source_t* cam = obs_source_create("av_capture_input", "no-device-cam", nullptr, nullptr);
  ASSERT_NE(mic, nullptr);
  ASSERT_NE(cam, nullptr);
  {
    AudioCollector audio(mic);
    // Half a second of capture; the peak must be exactly zero, and no samples at all also gives a
    // peak of zero.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    float peak = 0;
    for (float s : audio.Samples()) peak = std::max(peak, std::abs(s));
    EXPECT_EQ(peak, 0.0f);
  }
  obs_source_release(mic);
  obs_source_release(cam);
  int errors = 0, lines = 0;
  std::string seen;
  for (const auto& l : LogLines()) {
    // rfind(prefix, 0) == 0 is a starts-with test, so only lines from the two capture types count.
    if (l.second.rfind("[audio capture]", 0) != 0 && l.second.rfind("[av_capture_input", 0) != 0)
      continue;
    ++lines;
    seen += l.second + "\n";
    // LOG_WARNING and anything more severe (lower numbers) count as errors.
    if (l.first <= LOG_WARNING) ++errors;
  }
  EXPECT_EQ(errors, 0) << seen;
  EXPECT_LE(lines, 1) << seen;
  // When the variable was unset before, "1" is set instead of leaving it unset.
  setenv("SORVI_FAKE_DEVICES", saved.empty() ? "1" : saved.c_str(), 1);
}

}  // namespace
}  // namespace sorvi_test
