// "coreaudio_input_capture" (microphones) and "coreaudio_output_capture"
// (system audio, the monitor of an output) over PulseAudio.
// Settings: "device_id" ("default" or a device value from the list).
//
// Fake mode: SORVI_FAKE_DEVICES=1 lists fake devices ("default" first) and
// plays a sine tone instead of recording: microphones 440 Hz at peak 0.25
// ("fake-mic-1": 880 Hz at 0.5), system audio 660 Hz at 0.125, 48 kHz stereo.
// Without a PulseAudio server and without fake mode the list is empty and
// the source is silent (one information line in the log, no more).
#include <obs-module.h>
#include <obs-additions.h>

#include <memory>
#include <mutex>
#include <string>

#include "sources/fake_devices.h"
#include "sources/fake_tone_generator.h"
#include "sources/pulse_audio_backend.h"
#include "sources/source_threads.h"
#include "sources/source_types.h"

namespace sorvi_plugins {
namespace {

// Per-source state shared by both audio kinds. `output` picks system audio (the monitor of an
// output) or the fake output list over microphones. At most one of tone and pulse is set, because
// Restart resets both before it builds either one.
struct AudioCapture {
  obs_source_t* source = nullptr;
  bool output = false;
  std::string device_id;
  std::mutex mutex;  // guards tone and pulse: updates against module unload
  std::unique_ptr<FakeToneGenerator> tone;
  std::unique_ptr<PulseCapture> pulse;
};

// Returns a copy of the fake device whose value equals id, looked up in the output or input list
// as `output` says. Returns nullptr when no value matches, for example for "disabled".
std::unique_ptr<FakeToneDevice> FindFake(bool output, const std::string& id) {
  for (const auto& d : output ? FakeOutputDevices() : FakeInputDevices())
    if (d.value == id) return std::make_unique<FakeToneDevice>(d);
  return nullptr;
}

// Called with s->mutex held.
void Restart(AudioCapture* s) {
  // Both backends are dropped first, so a restart never leaves the old stream running beside the
  // new one. An empty id, "disabled" or a refusal from SourceThreads::CanStart leaves the source
  // silent with neither backend set.
  s->tone.reset();
  s->pulse.reset();
  if (s->device_id.empty() || s->device_id == "disabled" || !SourceThreads::CanStart()) return;
  obs_source_t* source = s->source;
  if (FakeDevicesEnabled()) {
    const std::unique_ptr<FakeToneDevice> dev = FindFake(s->output, s->device_id);
    if (!dev) return;
    s->tone = std::make_unique<FakeToneGenerator>(
        dev->frequency_hz, dev->amplitude,
        [source](const float* const* planes, uint32_t frames, uint32_t channels, uint32_t rate, uint64_t ts) {
          obs_source_audio audio = {};
          // The fake tone arrives planar, one buffer per channel, so each channel gets its own
          // data slot. Channels past MAX_AV_PLANES are ignored.
          for (uint32_t c = 0; c < channels && c < MAX_AV_PLANES; ++c)
            audio.data[c] = reinterpret_cast<const uint8_t*>(planes[c]);
          audio.frames = frames;
          // Any channel count other than 1 is labelled stereo.
          audio.speakers = channels == 1 ? SPEAKERS_MONO : SPEAKERS_STEREO;
          audio.format = AUDIO_FORMAT_FLOAT_PLANAR;
          audio.samples_per_sec = rate;
          audio.timestamp = ts;
          obs_additions_output_audio(source, &audio);
        });
    return;
  }
  // PulseAudio hands over one interleaved float buffer, so only data[0] is set and the format is
  // AUDIO_FORMAT_FLOAT, not the planar layout used for the tone.
  s->pulse = std::make_unique<PulseCapture>(
      s->device_id, s->output,
      [source](const float* samples, uint32_t frames, uint32_t channels, uint32_t rate, uint64_t ts) {
        obs_source_audio audio = {};
        audio.data[0] = reinterpret_cast<const uint8_t*>(samples);
        audio.frames = frames;
        audio.speakers = channels == 1 ? SPEAKERS_MONO : SPEAKERS_STEREO;
        audio.format = AUDIO_FORMAT_FLOAT;
        audio.samples_per_sec = rate;
        audio.timestamp = ts;
        obs_additions_output_audio(source, &audio);
      });
  // A failed Start leaves pulse null. The next AudioUpdate with the same id then restarts instead
  // of returning early.
  if (!s->pulse->Start()) s->pulse.reset();
}

void AudioUpdate(void* data, obs_data_t* settings) {
  auto* s = static_cast<AudioCapture*>(data);
  const std::string id = obs_data_get_string(settings, "device_id");
  std::lock_guard<std::mutex> lock(s->mutex);
  // The restart is skipped only when the id is unchanged and a backend is running. An unchanged id
  // with neither backend (a failed start, or one stopped by the shutdown callback) goes through
  // Restart again.
  if (id == s->device_id && (s->tone || s->pulse)) return;
  s->device_id = id;
  Restart(s);
}

void* AudioCreate(obs_data_t* settings, obs_source_t* source, bool output) {
  auto* s = new AudioCapture;
  s->source = source;
  s->output = output;
  // This stop callback resets both backends under the same mutex as AudioUpdate, so a stop and an
  // update never rebuild or drop them at once.
  SourceThreads::Add(s, [s] {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->tone.reset();
    s->pulse.reset();
  });
  // The first settings go through the same path as later updates; with the default "default"
  // capture starts at once.
  AudioUpdate(s, settings);
  return s;
}

void AudioDestroy(void* data) {
  // The stop callback registered in AudioCreate captures s, so it is unregistered before s is
  // deleted.
  SourceThreads::Remove(data);
  delete static_cast<AudioCapture*>(data);  // joins the capture thread
}

// In fake mode the list holds the fake devices, otherwise the PulseAudio devices; it may be empty.
obs_properties_t* AudioProperties(bool output) {
  obs_properties_t* props = obs_properties_create();
  obs_property_t* list =
      obs_properties_add_list(props, "device_id", obs_module_text("Device"), OBS_COMBO_TYPE_LIST,
                              OBS_COMBO_FORMAT_STRING);
  if (FakeDevicesEnabled()) {
    for (const auto& d : output ? FakeOutputDevices() : FakeInputDevices())
      obs_property_list_add_string(list, d.name.c_str(), d.value.c_str());
  } else {
    for (const auto& d : ListPulseDevices(output))
      obs_property_list_add_string(list, d.name.c_str(), d.value.c_str());
  }
  return props;
}

}  // namespace

void RegisterAudioCaptureSources() {
  obs_source_info info = {};
  // Applied once to info, which the second registration below reuses, so both source types get it.
  SourceThreads::StopAllAtShutdown(&info);
  info.id = "coreaudio_input_capture";
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_AUDIO | OBS_SOURCE_DO_NOT_DUPLICATE;
  info.get_name = [](void*) -> const char* { return "Audio Input Capture"; };
  info.create = [](obs_data_t* st, obs_source_t* src) { return AudioCreate(st, src, false); };
  info.destroy = AudioDestroy;
  info.update = AudioUpdate;
  info.get_defaults = [](obs_data_t* st) { obs_data_set_default_string(st, "device_id", "default"); };
  info.get_properties = [](void*) { return AudioProperties(false); };
  info.icon_type = OBS_ICON_TYPE_AUDIO_INPUT;
  obs_register_source(&info);

  // info is reused: type, flags, destroy, update, defaults and what StopAllAtShutdown set carry
  // over, and only id, name, create, properties and icon change.
  info.id = "coreaudio_output_capture";
  info.get_name = [](void*) -> const char* { return "Audio Output Capture"; };
  info.create = [](obs_data_t* st, obs_source_t* src) { return AudioCreate(st, src, true); };
  info.get_properties = [](void*) { return AudioProperties(true); };
  info.icon_type = OBS_ICON_TYPE_AUDIO_OUTPUT;
  obs_register_source(&info);
}

}  // namespace sorvi_plugins
