#include "obs-additions.h"

#include <dlfcn.h>
#include <media-io/audio-io.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace {
std::shared_mutex& AudioLock() {
  static auto* lock = new std::shared_mutex;  // device threads may outlive static destruction
  return *lock;
}

// libobs's audio reset opens the new audio output with audio_output_open,
// which starts the output's thread and only then stores the output where
// libobs's own audio callback looks for it. The thread's first tick comes one
// block (about 23 ms) later; on a loaded machine the opening thread can be
// held longer than that, and the callback then reads a sample rate of 0 from
// the output not yet stored and divides by it (SIGFPE in libobs's audio
// thread). This library stands in for audio_output_open and
// audio_output_close (libobs calls both through its PLT, and programs load
// this library before libobs): the callback it hands on waits until the
// opening has returned.
using OpenFn = int (*)(audio_t**, struct audio_output_info*);
using CloseFn = void (*)(audio_t*);

struct AudioOpenGate {
  audio_input_callback_t callback;
  void* param;
  audio_t* output = nullptr;
  std::atomic<bool> open{false};
};

std::mutex& GatesLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<AudioOpenGate*>& Gates() {
  static auto* gates = new std::vector<AudioOpenGate*>;
  return *gates;
}

bool GatedInput(void* param, uint64_t start_ts, uint64_t end_ts, uint64_t* new_ts, uint32_t active_mixers,
                struct audio_output_data* mixes) {
  auto* gate = static_cast<AudioOpenGate*>(param);
  while (!gate->open.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return gate->callback(gate->param, start_ts, end_ts, new_ts, active_mixers, mixes);
}

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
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

extern "C" OBS_ADDITIONS_API int audio_output_open(audio_t** audio, struct audio_output_info* info) {
  static const OpenFn next = Next<OpenFn>("audio_output_open");
  if (!next) return AUDIO_OUTPUT_FAIL;
  if (!audio || !info || !info->input_callback) return next(audio, info);
  auto* gate = new AudioOpenGate{info->input_callback, info->input_param};
  struct audio_output_info gated = *info;  // libobs keeps a copy
  gated.input_callback = GatedInput;
  gated.input_param = gate;
  const int result = next(audio, &gated);
  if (result != AUDIO_OUTPUT_SUCCESS) {
    // libobs fails an opening only before it starts the thread.
    delete gate;
    return result;
  }
  gate->output = *audio;
  {
    std::lock_guard<std::mutex> hold(GatesLock());
    Gates().push_back(gate);
  }
  gate->open.store(true, std::memory_order_release);
  return result;
}

extern "C" OBS_ADDITIONS_API void audio_output_close(audio_t* audio) {
  static const CloseFn next = Next<CloseFn>("audio_output_close");
  if (next) next(audio);  // joins the output's thread
  if (!audio) return;
  std::lock_guard<std::mutex> hold(GatesLock());
  auto& gates = Gates();
  const auto it = std::find_if(gates.begin(), gates.end(), [audio](AudioOpenGate* g) { return g->output == audio; });
  if (it == gates.end()) return;
  delete *it;
  gates.erase(it);
}
