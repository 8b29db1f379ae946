// PulseAudio device listing and capture through libpulse.
// Threads: ListPulseDevices may be called from any thread (it uses its own
// short-lived connection); a PulseCapture is created and destroyed on one
// thread, and its callback runs on PulseAudio's mainloop thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace sorvi_plugins {

struct PulseDevice {
  std::string value;  // PulseAudio source name, or "default"
  std::string name;   // description shown to the user
};

// Lists capture devices: microphones (monitors == false) or the monitors of
// the outputs (monitors == true), "default" first. Empty when no PulseAudio
// server can be reached.
std::vector<PulseDevice> ListPulseDevices(bool monitors);

class PulseCapture {
 public:
  // Interleaved float samples, frame count, channels, sample rate and the
  // capture time of the first frame on the libobs clock.
  using Callback = std::function<void(const float*, uint32_t, uint32_t, uint32_t, uint64_t)>;

  PulseCapture(std::string device, bool monitor, Callback callback);
  ~PulseCapture();
  PulseCapture(const PulseCapture&) = delete;
  PulseCapture& operator=(const PulseCapture&) = delete;
  PulseCapture(PulseCapture&&) = delete;
  PulseCapture& operator=(PulseCapture&&) = delete;

  // Connects and starts recording; false (logged once per process) when no
  // server or device is there.
  bool Start();

 private:
  static void ContextState(pa_context* c, void* data);
  static void StreamState(pa_stream* s, void* data);
  static void StreamRead(pa_stream* s, size_t bytes, void* data);
  void Stop();

  std::string device_;
  bool monitor_;
  Callback callback_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
};

}  // namespace sorvi_plugins
