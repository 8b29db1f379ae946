// A sine tone delivered in real time as 10 ms blocks, standing in for an
// audio device in fake mode.
// Threads: Start/Stop from one owner thread; the callback runs on the
// generator's own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace sorvi_plugins {

class FakeToneGenerator {
 public:
  // Planar float samples (one pointer per channel), frame count, channel
  // count, sample rate and the block's timestamp on the libobs clock.
  using Callback = std::function<void(const float* const*, uint32_t, uint32_t, uint32_t, uint64_t)>;

  FakeToneGenerator(double frequency_hz, float amplitude, Callback callback);
  ~FakeToneGenerator();
  FakeToneGenerator(const FakeToneGenerator&) = delete;
  FakeToneGenerator& operator=(const FakeToneGenerator&) = delete;
  FakeToneGenerator(FakeToneGenerator&&) = delete;
  FakeToneGenerator& operator=(FakeToneGenerator&&) = delete;

  static constexpr uint32_t kSampleRate = 48000;
  static constexpr uint32_t kChannels = 2;

 private:
  void Run();

  double frequency_hz_;
  float amplitude_;
  Callback callback_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace sorvi_plugins
