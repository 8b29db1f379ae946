// A link-mic frame receiver that only counts what arrives (test actions use
// it in place of the link-mic bridge). Thread: the delivery methods run on
// the link-mic output's and the delivery pool's threads; the counters may be
// read anywhere.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "LinkMicFrameSink.h"

class LinkMicCountingSink final : public LinkMicFrameSink {
 public:
  LinkMicCountingSink() = default;
  LinkMicCountingSink(const LinkMicCountingSink&) = delete;
  LinkMicCountingSink& operator=(const LinkMicCountingSink&) = delete;

  void DeliverVideoFrame(void* planes, int width, int height) override {
    auto** plane = static_cast<uint8_t**>(planes);
    if (!plane || !plane[0] || width <= 0 || height <= 0) return;
    // Touches the whole picture: the planes must be valid during the call.
    uint32_t sum = 0;
    for (int i = 0; i < width * height; i += 97) sum += plane[0][i];
    lastLuma = sum;
    width_ = width;
    height_ = height;
    videoFrames++;
  }
  void DeliverAudioFrame(const std::vector<uint8_t>& samples, int frames, int bytesPerFrame, int, int,
                         uint64_t) override {
    if (samples.size() != size_t(frames) * size_t(bytesPerFrame)) return;
    audioFrames += uint64_t(frames);
  }

  std::atomic<uint64_t> videoFrames{0};
  std::atomic<uint64_t> audioFrames{0};
  std::atomic<uint32_t> lastLuma{0};
  std::atomic<int> width_{0};
  std::atomic<int> height_{0};
};
