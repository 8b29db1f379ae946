// Settings objects that libobs reads on a thread of its own.
#include "obs-additions-emit.h"

#include <mutex>

namespace {

// Held by every change of an encoder's settings made through
// obs_additions_encoder_update and by every reader on an encode or output
// thread.
std::mutex& EncoderSettingsMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

extern "C" {

void obs_additions_encoder_update(obs_encoder_t* encoder, obs_data_t* settings) {
  std::lock_guard<std::mutex> lock(EncoderSettingsMutex());
  obs_encoder_update(encoder, settings);
}

void obs_additions_encoder_settings_lock(void) { EncoderSettingsMutex().lock(); }

void obs_additions_encoder_settings_unlock(void) { EncoderSettingsMutex().unlock(); }

void obs_additions_run_at_source_settings(obs_source_t* source, void (*task)(void* param), void* param) {
  if (!source) return;
  // Without a graphics thread (no video yet or any more) nothing defers the
  // update, and a graphics task would never run.
  const bool deferred = (obs_source_get_output_flags(source) & OBS_SOURCE_VIDEO) != 0 && obs_get_video() != nullptr;
  if (!deferred || obs_in_task_thread(OBS_TASK_GRAPHICS)) {
    task(param);
    return;
  }
  obs_queue_task(OBS_TASK_GRAPHICS, task, param, true);
}

void obs_additions_source_update(obs_source_t* source, obs_data_t* settings) {
  struct Update {
    obs_source_t* source;
    obs_data_t* settings;
  } update{source, settings};
  obs_additions_run_at_source_settings(
      source,
      [](void* param) {
        auto* u = static_cast<Update*>(param);
        obs_source_update(u->source, u->settings);
      },
      &update);
}

}  // extern "C"
