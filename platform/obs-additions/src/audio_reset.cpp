#include "obs-additions.h"

#include <mutex>
#include <shared_mutex>

namespace {
std::shared_mutex& AudioLock() {
  static auto* lock = new std::shared_mutex;  // device threads may outlive static destruction
  return *lock;
}
}  // namespace

void obs_additions_output_audio(obs_source_t* source, const struct obs_source_audio* audio) {
  std::shared_lock<std::shared_mutex> hold(AudioLock());
  obs_source_output_audio(source, audio);
}

bool obs_additions_reset_audio(const struct obs_audio_info* oai) {
  std::unique_lock<std::shared_mutex> hold(AudioLock());
  return obs_reset_audio(oai);
}
