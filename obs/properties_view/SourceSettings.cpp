#include "SourceSettings.h"

namespace {

struct Update {
  obs_source_t* source;
  obs_data_t* changes;
};

void RunUpdate(void* param) {
  auto* update = static_cast<Update*>(param);
  obs_source_update(update->source, update->changes);
}

}  // namespace

void UpdateSourceSettings(obs_source_t* source, obs_data_t* changes) {
  if (!source) return;
  Update update{source, changes};
  // Without a graphics thread (no video yet or any more) nothing defers the
  // update, and a graphics task would never run.
  const bool deferred = (obs_source_get_output_flags(source) & OBS_SOURCE_VIDEO) != 0 && obs_get_video() != nullptr;
  if (!deferred || obs_in_task_thread(OBS_TASK_GRAPHICS)) {
    RunUpdate(&update);
    return;
  }
  obs_queue_task(OBS_TASK_GRAPHICS, RunUpdate, &update, true);
}
