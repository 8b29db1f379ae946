// Receiver of the studio's mixed picture and sound for a link-mic call. The
// main window hands them to the link-mic facade's sink (KivoMgr) unless a
// test puts another in its place. Thread: DeliverVideoFrame on the link-mic
// output's video thread (the planes are valid during the call only);
// DeliverAudioFrame on the main window's one-thread pool "task_pool_deliver".
#pragma once

#include <cstdint>
#include <vector>

class LinkMicFrameSink {
 public:
  virtual ~LinkMicFrameSink() = default;
  // planes: three pointers (Y, U, V) of a tightly packed I420 picture.
  virtual void DeliverVideoFrame(void* planes, int width, int height) = 0;
  // 16-bit interleaved samples, `bytesPerFrame` bytes a sample frame; the
  // capture time stamp in ns of the libobs clock.
  virtual void DeliverAudioFrame(const std::vector<uint8_t>& samples, int frames, int bytesPerFrame, int channels,
                                 int sampleRate, uint64_t timestamp) = 0;
};

// The sink that hands everything to the link-mic facade.
LinkMicFrameSink* LinkMicFacadeSink();
