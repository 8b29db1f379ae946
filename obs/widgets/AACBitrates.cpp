/*
 * Builds, once per process, a map from each AAC bitrate any encoder offers to the encoder offering
 * it, and answers lookups from it. Encoders are added in the order fallback, other AAC encoders,
 * then the known ones after the fallback, so a later encoder replaces an earlier one for a shared
 * bitrate. Each bitrate property is read as an int range or an int list, after the encoder's
 * sample rate property is set to the main window's rate.
 */
#include "AACBitrates.h"

#include "WidgetsHost.h"

#include <obs.hpp>

#include <cstring>
#include <mutex>
#include <string>

namespace {

const char* const kFallbackEncoder = "ffmpeg_aac";
// The first entry equals the fallback, which is why the known-encoder loop starts at index 1.
const char* const kKnownEncoders[] = {"ffmpeg_aac", "mf_aac", "libfdk_aac", "CoreAudio_AAC"};
// Bound in FindClosestBitrate; an offered rate at or above it is never chosen.
constexpr int kBitrateUpperBound = 10000;
constexpr int kDefaultBitrate = 192;

bool IsKnownEncoder(const char* id) {
  for (const char* known : kKnownEncoders)
    if (std::strcmp(known, id) == 0)
      return true;
  return false;
}

bool IsAACEncoder(const char* id) {
  const char* codec = obs_get_encoder_codec(id);
  return std::strcmp(codec ? codec : "", "AAC") == 0;
}

const char* DisplayName(const char* id) {
  const char* name = obs_encoder_get_display_name(id);
  return name ? name : "";
}

void AddBitrates(AACBitrateMap& map, const char* id, std::optional<int> sampleRate) {
  obs_properties_t* props = obs_get_encoder_properties(id);
  if (!props) {
    blog(LOG_ERROR, "Failed to get properties for encoder '%s' (%s)", DisplayName(id), id);
    return;
  }

  obs_data_t* defaults = nullptr;
  // Where options depend on sample rate, the main window's rate goes into the defaults and the
  // property's modified callback runs, so the bitrate list matches that rate; without defaults or
  // a rate this is only logged.
  if (obs_property_t* rateProp = obs_properties_get(props, "samplerate")) {
    defaults = obs_encoder_defaults(id);
    if (!defaults) {
      blog(LOG_ERROR, "Failed to get defaults for encoder '%s' (%s) while populating bitrate map",
           DisplayName(id), id);
    } else if (!sampleRate) {
      blog(LOG_ERROR, "Failed to get main window while populating bitrate map");
    } else {
      obs_data_set_int(defaults, "samplerate", *sampleRate);
      obs_property_modified(rateProp, defaults);
    }
  }

  obs_property_t* bitrate = obs_properties_get(props, "bitrate");
  const obs_property_type type = bitrate ? obs_property_get_type(bitrate) : OBS_PROPERTY_INVALID;
  if (type == OBS_PROPERTY_INT) {
    const int min = obs_property_int_min(bitrate);
    const int max = obs_property_int_max(bitrate);
    const int step = obs_property_int_step(bitrate);
    if (step > 0) {
      // Min 64, max 320, step 32 maps 64, 96 and so on up to 320.
      for (int value = min; value <= max; value += step)
        map[value] = id;
    } else if (min <= max) {
      // A non-positive step offers the two ends only.
      map[min] = id;
      map[max] = id;
    }
  } else if (type == OBS_PROPERTY_LIST) {
    const obs_combo_format format = obs_property_list_format(bitrate);
    if (format != OBS_COMBO_FORMAT_INT) {
      blog(LOG_ERROR,
           "Encoder '%s' (%s) returned bitrate OBS_PROPERTY_LIST property of unhandled format %d",
           DisplayName(id), id, int(format));
    } else {
      const size_t count = obs_property_list_item_count(bitrate);
      for (size_t i = 0; i < count; ++i) {
        // Disabled list entries are left out.
        if (obs_property_list_item_disabled(bitrate, i))
          continue;
        map[int(obs_property_list_item_int(bitrate, i))] = id;
      }
    }
  } else {
    blog(LOG_ERROR, "Encoder '%s' (%s) returned bitrate property of unhandled type %d",
         DisplayName(id), id, int(type));
  }

  obs_properties_destroy(props);
  // defaults was taken only when the encoder has a samplerate property.
  obs_data_release(defaults);
}

}  // namespace

AACBitrateMap BuildAACEncoderBitrateMap(std::optional<int> sampleRate) {
  AACBitrateMap map;
  AddBitrates(map, kFallbackEncoder, sampleRate);

  const char* id = nullptr;
  // obs_enum_encoder_types returns false past the last type, ending the loop.
  for (size_t i = 0; obs_enum_encoder_types(i, &id); ++i) {
    if (!id || IsKnownEncoder(id) || !IsAACEncoder(id))
      continue;
    AddBitrates(map, id, sampleRate);
  }

  for (size_t i = 1; i < std::size(kKnownEncoders); ++i) {
    if (IsAACEncoder(kKnownEncoders[i]))
      AddBitrates(map, kKnownEncoders[i], sampleRate);
  }

  // An empty map makes every exact lookup fail and FindClosestBitrate answer 192.
  if (map.empty()) {
    blog(LOG_ERROR, "Could not enumerate any AAC encoder bitrates");
    return map;
  }

  std::string text;
  for (const auto& [rate, encoder] : map) {
    char line[512];
    std::snprintf(line, sizeof(line), "\n\t%3d kbit/s: '%s' (%s)", rate, DisplayName(encoder),
                  encoder);
    text += line;
  }
  blog(LOG_INFO, "AAC encoder bitrate mapping:%s", text.c_str());
  return map;
}

// Walks the sorted map: an exact match wins, else the smallest rate above the request, else the
// largest below, else 192. With 96, 128 and 160 offered, 150 gives 160, 200 gives 160 and 128
// gives 128.
int FindClosestBitrate(const AACBitrateMap& map, int bitrate) {
  if (map.empty())
    return kDefaultBitrate;
  int previous = 0;
  int next = kBitrateUpperBound;
  for (const auto& entry : map) {
    const int offered = entry.first;
    // Once a rate above the request is found, all larger rates are skipped.
    if (offered >= next)
      continue;
    if (offered == bitrate)
      return bitrate;
    if (offered > bitrate)
      next = offered;
    else if (offered > previous)
      previous = offered;
  }
  if (next != kBitrateUpperBound)
    return next;
  if (previous != 0)
    return previous;
  return kDefaultBitrate;
}

const AACBitrateMap& GetAACEncoderBitrateMap() {
  static std::once_flag once;
  static AACBitrateMap map;
  // call_once builds the map on first use from any thread; the main window's sample rate is read
  // only then.
  std::call_once(once, [] { map = BuildAACEncoderBitrateMap(WidgetsHost().MainWindowSampleRate()); });
  return map;
}

const char* GetAACEncoderForBitrate(int bitrate) {
  const AACBitrateMap& map = GetAACEncoderBitrateMap();
  const auto it = map.find(bitrate);
  // Exact bitrates only; a rate not offered gives null.
  return it == map.end() ? nullptr : it->second;
}

int FindClosestAvailableAACBitrate(int bitrate) {
  return FindClosestBitrate(GetAACEncoderBitrateMap(), bitrate);
}
