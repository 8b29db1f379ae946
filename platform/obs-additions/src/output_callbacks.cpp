// Per-output callback tables of the libobs additions. One mutex guards the
// table; it is never held while libobs or a registered callback runs, so
// libobs's own locks (video/audio output) never nest inside it.
#include "obs-additions-emit.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Every field starts null, and a null field means that event has no callback. CallbacksOf hands
// out a copy, so a callback runs without g_mutex held, and a callback cleared at that moment may
// still run once from a copy taken just before.
struct OutputCallbacks {
  obs_kivo_video_callback_t kivo_video = nullptr;
  obs_kivo_audio_callback_t kivo_audio = nullptr;
  obs_gather_callback_t video_gather = nullptr;
  obs_gather_callback_t audio_gather = nullptr;
  obs_encode_callback_t video_encode = nullptr;
  obs_encode_callback_t audio_encode = nullptr;
  obs_rtmp_connect_callback_t rtmp_connect = nullptr;
  obs_rtmp_sendstatus_callback_t rtmp_sendstatus = nullptr;
  obs_rtmp_frame_callback_t frame_lag = nullptr;
  obs_rtmp_frame_callback_t frame_drop = nullptr;
};

// The weak reference is taken when the entry is made and released when it is dropped. gather_mix
// records the mix that was hooked, so the unhook removes exactly what was added even if the
// output's mixer changes in between.
struct OutputEntry {
  obs_weak_output_t* weak = nullptr;
  OutputCallbacks callbacks;
  bool signals_connected = false;
  bool gather_hooked = false;
  size_t gather_mix = 0;
};

// libobs has no signal for an output's end, so entries of outputs that went
// away stay until a later registration or event sweeps them; whatever is
// left when the process exits is released here.
struct OutputTable : std::unordered_map<obs_output_t*, OutputEntry> {
  OutputTable() = default;
  OutputTable(const OutputTable&) = delete;
  OutputTable& operator=(const OutputTable&) = delete;
  // Runs at static destruction and releases the weak reference of each remaining entry. Strong
  // references are never stored here, so there are none to release.
  ~OutputTable() {
    for (auto& entry : *this) obs_weak_output_release(entry.second.weak);
  }
};

// Guards g_outputs and the flags in every entry. Each caller below releases it before it calls
// into libobs's hooks or signals, or into a user callback.
std::mutex g_mutex;
OutputTable g_outputs;

// True only when the weak reference still resolves to this very pointer. A freed output whose
// address now belongs to a new one resolves to null or to another pointer, so its stale entry is
// not mistaken for the new output. The strong reference is dropped at once because only the
// identity is needed.
bool Alive(obs_weak_output_t* weak, obs_output_t* output) {
  obs_output_t* strong = obs_weak_output_get_output(weak);
  if (!strong) return false;
  bool same = strong == output;
  obs_output_release(strong);
  return same;
}

// Drops entries whose output is gone (its address may since belong to a
// new output, which the weak reference tells apart).
void PurgeDeadLocked() {
  // erase returns the next iterator, so the loop advances only on the branch that keeps the entry.
  for (auto it = g_outputs.begin(); it != g_outputs.end();) {
    if (!Alive(it->second.weak, it->first)) {
      obs_weak_output_release(it->second.weak);
      it = g_outputs.erase(it);
    } else {
      ++it;
    }
  }
}

// Returns all-null callbacks for a null output, an unregistered output or a dead one. A dead entry
// is erased on the way, which is the only cleanup that event dispatch does.
OutputCallbacks CallbacksOf(obs_output_t* output) {
  if (!output) return {};
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_outputs.find(output);
  if (it == g_outputs.end()) return {};
  if (!Alive(it->second.weak, output)) {
    obs_weak_output_release(it->second.weak);
    g_outputs.erase(it);
    return {};
  }
  return it->second.callbacks;
}

// param is the output pointer that OnActivate registered. The lookup is done again on every frame,
// so clearing video_gather takes effect at the next frame without unhooking.
void OnRawVideo(void* param, struct video_data* frame) {
  auto* output = static_cast<obs_output_t*>(param);
  if (auto cb = CallbacksOf(output).video_gather) cb(frame->timestamp);
}

// mix_idx is not used: only the timestamp of the hooked mix is reported.
void OnRawAudio(void* param, size_t mix_idx, struct audio_data* data) {
  auto* output = static_cast<obs_output_t*>(param);
  if (auto cb = CallbacksOf(output).audio_gather) cb(data->timestamp);
}

// Encoded outputs: libobs does not expose an encoder's mix, and every mix
// runs on the same audio clock, so mix 0 stands for the audio gather time.
size_t MixOf(obs_output_t* output) {
  // For a raw output the mix is the output's own mixer; for an encoded output it is 0.
  if (obs_output_get_flags(output) & OBS_OUTPUT_ENCODED) return 0;
  return obs_output_get_mixer(output);
}

// The gather hooks follow the output's data capture: raw callbacks on the
// main mixes from "activate" to "deactivate".
void OnActivate(void* param, calldata_t*) {
  // The mix is read before g_mutex is taken, so libobs is not called under the lock.
  auto* output = static_cast<obs_output_t*>(param);
  size_t mix = MixOf(output);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_outputs.find(output);
    // gather_hooked makes a second activation a no-op. Update calls OnActivate directly for an
    // output that is already active, and an "activate" signal arriving as well would otherwise add
    // the raw callbacks twice.
    if (it == g_outputs.end() || it->second.gather_hooked) return;
    it->second.gather_hooked = true;
    it->second.gather_mix = mix;
  }
  // The hooks are added only after g_mutex is released, as the table's rule requires.
  obs_add_raw_video_callback(nullptr, OnRawVideo, output);
  obs_add_raw_audio_callback(mix, nullptr, OnRawAudio, output);
}

void OnDeactivate(void* param, calldata_t*) {
  auto* output = static_cast<obs_output_t*>(param);
  size_t mix = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_outputs.find(output);
    // Only an entry that this code hooked is unhooked, so a deactivate without a matching activate
    // does nothing.
    if (it == g_outputs.end() || !it->second.gather_hooked) return;
    it->second.gather_hooked = false;
    mix = it->second.gather_mix;
  }
  obs_remove_raw_video_callback(OnRawVideo, output);
  obs_remove_raw_audio_callback(mix, OnRawAudio, output);
}

template <typename Change>
void Update(obs_output_t* output, bool needs_gather, Change change) {
  if (!output) return;
  bool connect = false, disconnect = false, unhook = false;
  size_t unhook_mix = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    PurgeDeadLocked();
    auto it = g_outputs.find(output);
    if (it == g_outputs.end()) {
      OutputEntry entry;
      entry.weak = obs_output_get_weak_output(output);
      it = g_outputs.emplace(output, entry).first;
    }
    change(it->second.callbacks);
    const OutputCallbacks& cb = it->second.callbacks;
    // True only when all ten fields are null, that is, when no registration of any kind is left.
    const bool none = !cb.kivo_video && !cb.kivo_audio && !cb.video_gather && !cb.audio_gather && !cb.video_encode &&
                      !cb.audio_encode && !cb.rtmp_connect && !cb.rtmp_sendstatus && !cb.frame_lag && !cb.frame_drop;
    if (none) {
      // The last registration removed: nothing of this output is kept.
      disconnect = it->second.signals_connected;
      unhook = it->second.gather_hooked;
      unhook_mix = it->second.gather_mix;
      obs_weak_output_release(it->second.weak);
      g_outputs.erase(it);
    } else if (needs_gather && !it->second.signals_connected) {
      it->second.signals_connected = true;
      connect = true;
    }
  }
  if (disconnect) {
    signal_handler_t* sh = obs_output_get_signal_handler(output);
    signal_handler_disconnect(sh, "activate", OnActivate, output);
    signal_handler_disconnect(sh, "deactivate", OnDeactivate, output);
  }
  if (unhook) {
    obs_remove_raw_video_callback(OnRawVideo, output);
    obs_remove_raw_audio_callback(unhook_mix, OnRawAudio, output);
  }
  if (connect) {
    signal_handler_t* sh = obs_output_get_signal_handler(output);
    signal_handler_connect(sh, "activate", OnActivate, output);
    signal_handler_connect(sh, "deactivate", OnDeactivate, output);
    // An output that was already active will not signal "activate" again, so the hooks are
    // installed here instead.
    if (obs_output_active(output)) OnActivate(output, nullptr);
  }
}

// Outputs whose video (audio) encoder is `encoder`, with an encode callback.
std::vector<obs_encode_callback_t> EncodeCallbacksFor(obs_encoder_t* encoder) {
  // Entries are copied under the lock, and the weak references are resolved and the encoders
  // compared without it.
  std::vector<std::pair<obs_output_t*, OutputEntry>> candidates;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [output, entry] : g_outputs)
      if (entry.callbacks.video_encode || entry.callbacks.audio_encode)
        candidates.emplace_back(output, entry);
  }
  std::vector<obs_encode_callback_t> result;
  bool video = obs_encoder_get_type(encoder) == OBS_ENCODER_VIDEO;
  for (auto& [output, entry] : candidates) {
    obs_output_t* strong = obs_weak_output_get_output(entry.weak);
    if (!strong) continue;
    // The pointer comparison skips an entry whose address now belongs to another output.
    if (strong == output) {
      if (video && entry.callbacks.video_encode &&
          obs_output_get_video_encoder(strong) == encoder)
        result.push_back(entry.callbacks.video_encode);
      if (!video && entry.callbacks.audio_encode) {
        // An audio encoder may sit on any of the output's mix slots. The break adds the output's
        // callback once, even if the encoder fills several slots.
        for (size_t i = 0; i < MAX_AUDIO_MIXES; ++i) {
          if (obs_output_get_audio_encoder(strong, i) == encoder) {
            result.push_back(entry.callbacks.audio_encode);
            break;
          }
        }
      }
    }
    obs_output_release(strong);
  }
  return result;
}

}  // namespace

extern "C" {

// Passing a null cb clears this callback. If it was the last one, the whole entry is removed.
void obs_output_set_kivo_video_callback(obs_output_t* output, obs_kivo_video_callback_t cb) {
  Update(output, false, [cb](OutputCallbacks& c) { c.kivo_video = cb; });
}
void obs_output_set_kivo_audio_callback(obs_output_t* output, obs_kivo_audio_callback_t cb) {
  Update(output, false, [cb](OutputCallbacks& c) { c.kivo_audio = cb; });
}
// The gather setters are the only ones that ask for the activate and deactivate signals, since
// only they need raw frames.
void obs_output_set_video_gather_callback(obs_output_t* output, obs_gather_callback_t cb) {
  Update(output, true, [cb](OutputCallbacks& c) { c.video_gather = cb; });
}
void obs_output_set_audio_gather_callback(obs_output_t* output, obs_gather_callback_t cb) {
  Update(output, true, [cb](OutputCallbacks& c) { c.audio_gather = cb; });
}
void obs_output_set_video_encode_callback(obs_output_t* output, obs_encode_callback_t cb) {
  Update(output, false, [cb](OutputCallbacks& c) { c.video_encode = cb; });
}
void obs_output_set_audio_encode_callback(obs_output_t* output, obs_encode_callback_t cb) {
  Update(output, false, [cb](OutputCallbacks& c) { c.audio_encode = cb; });
}
void obs_output_set_rtmp_connect_callback(obs_output_t* output, obs_rtmp_connect_callback_t cb) {
  Update(output, false, [cb](OutputCallbacks& c) { c.rtmp_connect = cb; });
}
void obs_output_set_rtmp_sendstatus_callback(obs_output_t* output,
                                             obs_rtmp_sendstatus_callback_t cb) {
  Update(output, false, [cb](OutputCallbacks& c) { c.rtmp_sendstatus = cb; });
}
void obs_output_set_rtmp_frame_lag_callback(obs_output_t* output, obs_rtmp_frame_callback_t cb) {
  Update(output, false, [cb](OutputCallbacks& c) { c.frame_lag = cb; });
}
void obs_output_set_rtmp_frame_drop_callback(obs_output_t* output, obs_rtmp_frame_callback_t cb) {
  Update(output, false, [cb](OutputCallbacks& c) { c.frame_drop = cb; });
}

void obs_additions_emit_kivo_video(obs_output_t* output, uint8_t* planes[3], int width,
                                   int height, uint64_t timestamp) {
  if (auto cb = CallbacksOf(output).kivo_video) cb(planes, width, height, timestamp);
}
void obs_additions_emit_kivo_audio(obs_output_t* output, void* samples, int frames,
                                   int bytes_per_frame, int channels, int sample_rate,
                                   uint64_t timestamp) {
  if (auto cb = CallbacksOf(output).kivo_audio)
    cb(samples, frames, bytes_per_frame, channels, sample_rate, timestamp);
}
// Each output that uses this encoder, with an encode callback for that encoder type, gets the same
// duration.
void obs_additions_emit_encode(obs_encoder_t* encoder, uint64_t duration_us) {
  if (!encoder) return;
  for (auto cb : EncodeCallbacksFor(encoder)) cb(duration_us);
}
void obs_additions_emit_rtmp_connect(obs_output_t* output, int result) {
  if (auto cb = CallbacksOf(output).rtmp_connect) cb(result);
}
void obs_additions_emit_rtmp_sendstatus(obs_output_t* output, int status) {
  if (auto cb = CallbacksOf(output).rtmp_sendstatus) cb(status);
}
void obs_additions_emit_frame_lag(obs_output_t* output, int frames, double percentage) {
  if (auto cb = CallbacksOf(output).frame_lag) cb(frames, percentage);
}
void obs_additions_emit_frame_drop(obs_output_t* output, int frames, double percentage) {
  if (auto cb = CallbacksOf(output).frame_drop) cb(frames, percentage);
}

// A negative count from libobs is reported as 0.
uint32_t obs_additions_get_total_frames(obs_output_t* output) {
  if (!output) return 0;
  int n = obs_output_get_total_frames(output);
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}
uint32_t obs_get_total_dropped_frames(obs_output_t* output) {
  if (!output) return 0;
  int n = obs_output_get_frames_dropped(output);
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}
// The output argument is ignored; the global lagged-frame count is returned.
uint32_t obs_get_total_lagged_frames(obs_output_t*) { return obs_get_lagged_frames(); }
uint32_t obs_get_total_skipped_frames(obs_output_t* output) {
  // A null output falls back to the global video output; a missing video output yields 0.
  video_t* video = output ? obs_output_video(output) : obs_get_video();
  return video ? video_output_get_skipped_frames(video) : 0;
}
// The output argument is ignored; the global frame total is returned.
uint32_t obs_get_total_drawn_frames(obs_output_t*) { return obs_get_total_frames(); }

}  // extern "C"
