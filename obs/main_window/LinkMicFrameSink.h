// Receiver of the studio's mixed picture and sound for a link-mic call (the
// link-mic bridge). Thread: DeliverVideoFrame on the link-mic output's video
// thread (the planes are valid during the call only); DeliverAudioFrame on
// the main window's one-thread pool "task_pool_deliver".
#pragma once

#include <cstdint>
#include <vector>

class LinkMicFrameSink {
 public:
  virtual ~LinkMicFrameSink() = default;
  // planes: three pointers (Y, U, V) of a tightly packed I420 picture.
  virtual void DeliverVideoFrame(void* planes, int width, int height) = 0;
  // 16-bit interleaved samples.
  virtual void DeliverAudioFrame(const std::vector<int16_t>& samples, int frames, int channels, int sampleRate) = 0;
};
