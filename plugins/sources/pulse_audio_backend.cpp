/*
 * Talks to a PulseAudio server in two ways. ListPulseDevices opens a private mainloop and context
 * and polls them until the source list is complete or two seconds pass, keeping either the monitor
 * or the non-monitor sources. PulseCapture runs a threaded mainloop: Start connects, waits for the
 * context to become ready, then opens a 48 kHz stereo float record stream whose read callback
 * hands timestamped blocks to the user callback.
 */
#include "sources/pulse_audio_backend.h"

#include <obs-module.h>
#include <util/platform.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace sorvi_plugins {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint8_t kChannels = 2;
std::atomic<bool> g_no_server_logged{false};

void LogNoServerOnce() {
  if (!g_no_server_logged.exchange(true))
    blog(LOG_INFO, "[audio capture] no PulseAudio server reachable; audio capture sources stay silent");
}

struct ListState {
  bool monitors = false;
  bool done = false;
  std::vector<PulseDevice> devices;
};

// Called once per source and then once with eol set; eol marks the listing complete, which the
// polling loop in ListPulseDevices waits for.
void SourceInfo(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* st = static_cast<ListState*>(data);
  if (eol) {
    st->done = true;
    return;
  }
  if (!info) return;
  const bool is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
  // Monitors are recognised by the sink they mirror; sources of the other kind are skipped.
  if (is_monitor != st->monitors) return;
  st->devices.push_back({info->name ? info->name : "", info->description ? info->description : ""});
}

}  // namespace

std::vector<PulseDevice> ListPulseDevices(bool monitors) {
  std::vector<PulseDevice> out;
  pa_mainloop* ml = pa_mainloop_new();
  if (!ml) return out;
  pa_context* ctx = pa_context_new(pa_mainloop_get_api(ml), "sorvi-plugins");
  // PA_CONTEXT_NOAUTOSPAWN keeps the call from starting a server when none runs.
  if (!ctx || pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    if (ctx) pa_context_unref(ctx);
    pa_mainloop_free(ml);
    LogNoServerOnce();
    return out;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  ListState st;
  st.monitors = monitors;
  pa_operation* op = nullptr;
  bool failed = false;
  while (std::chrono::steady_clock::now() < deadline) {
    pa_mainloop_iterate(ml, 0, nullptr);
    const pa_context_state_t s = pa_context_get_state(ctx);
    if (s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED) {
      failed = true;
      break;
    }
    // The listing request is sent once, as soon as the context is ready; earlier states just keep
    // the loop polling.
    if (s == PA_CONTEXT_READY && !op) op = pa_context_get_source_info_list(ctx, SourceInfo, &st);
    if (st.done) break;
    // Until a request is pending, the loop sleeps 1 ms between non-blocking iterations; afterwards
    // it blocks in the mainloop for the replies.
    if (!op || s != PA_CONTEXT_READY) os_sleep_ms(1);
    else pa_mainloop_iterate(ml, 1, nullptr);
  }
  if (op) pa_operation_unref(op);
  pa_context_disconnect(ctx);
  pa_context_unref(ctx);
  pa_mainloop_free(ml);
  // A failed connection, or a listing not finished before the deadline, yields an empty list,
  // never a partial one.
  if (failed || !st.done) {
    LogNoServerOnce();
    return out;
  }
  // 'default' goes first; Start maps it to the server's default source or default monitor.
  out.push_back({"default", "Default"});
  out.insert(out.end(), st.devices.begin(), st.devices.end());
  return out;
}

PulseCapture::PulseCapture(std::string device, bool monitor, Callback callback)
    : device_(std::move(device)), monitor_(monitor), callback_(std::move(callback)) {}

PulseCapture::~PulseCapture() { Stop(); }

bool PulseCapture::Start() {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return false;
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "sorvi-plugins capture");
  pa_context_set_state_callback(context_, ContextState, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(loop_) < 0) {
    LogNoServerOnce();
    Stop();
    return false;
  }
  // The state callback signals the loop, so this wait wakes on each context state change; the lock
  // is held as pa_threaded_mainloop_wait requires.
  pa_threaded_mainloop_lock(loop_);
  for (;;) {
    const pa_context_state_t s = pa_context_get_state(context_);
    if (s == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(s)) {
      pa_threaded_mainloop_unlock(loop_);
      LogNoServerOnce();
      Stop();
      return false;
    }
    pa_threaded_mainloop_wait(loop_);
  }
  pa_sample_spec sample_format;
  sample_format.format = PA_SAMPLE_FLOAT32LE;
  sample_format.rate = kRate;
  sample_format.channels = kChannels;
  stream_ = pa_stream_new(context_, "capture", &sample_format, nullptr);
  bool ok = stream_ != nullptr;
  if (ok) {
    pa_stream_set_state_callback(stream_, StreamState, this);
    pa_stream_set_read_callback(stream_, StreamRead, this);
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    // Fragments of 25 ms: 1200 frames of 8 bytes, 9600 bytes at 48 kHz stereo float.
    attr.fragsize = pa_usec_to_bytes(25000, &sample_format);
    attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    const char* dev = nullptr;
    if (device_ != "default" && !device_.empty()) dev = device_.c_str();
    else if (monitor_) dev = "@DEFAULT_MONITOR@";
    ok = pa_stream_connect_record(stream_, dev, &attr,
                                  pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                    PA_STREAM_INTERPOLATE_TIMING)) == 0;
  }
  pa_threaded_mainloop_unlock(loop_);
  if (!ok) {
    blog(LOG_WARNING, "[audio capture] cannot record from PulseAudio device '%s'", device_.c_str());
    Stop();
  }
  return ok;
}

void PulseCapture::Stop() {
  // The mainloop thread is stopped first, so no callback runs while the stream and context are
  // released.
  if (loop_) pa_threaded_mainloop_stop(loop_);
  if (stream_) {
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  if (loop_) {
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
}

void PulseCapture::ContextState(pa_context*, void* data) {
  pa_threaded_mainloop_signal(static_cast<PulseCapture*>(data)->loop_, 0);
}

void PulseCapture::StreamState(pa_stream*, void* data) {
  pa_threaded_mainloop_signal(static_cast<PulseCapture*>(data)->loop_, 0);
}

void PulseCapture::StreamRead(pa_stream* s, size_t, void* data) {
  auto* self = static_cast<PulseCapture*>(data);
  const void* buf = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(s) > 0) {
    if (pa_stream_peek(s, &buf, &bytes) < 0) return;
    if (bytes == 0) return;
    // A NULL buffer with a non-zero size is a hole in the stream; it is dropped without calling
    // back.
    if (buf) {
      pa_usec_t latency = 0;
      int negative = 0;
      if (pa_stream_get_latency(s, &latency, &negative) < 0 || negative) latency = 0;
      // Each frame is two 4-byte floats, so 1920 bytes give 240 frames, 5 ms at 48 kHz.
      const uint32_t frames = uint32_t(bytes / (sizeof(float) * kChannels));
      const uint64_t now = os_gettime_ns();
      // Latency is in microseconds; a latency of 25000 us moves the timestamp 25 ms back, clamped
      // so it never goes below zero.
      const uint64_t ts = now - std::min<uint64_t>(now, latency * 1000);
      self->callback_(static_cast<const float*>(buf), frames, kChannels, kRate, ts);
    }
    pa_stream_drop(s);
  }
}

}  // namespace sorvi_plugins
