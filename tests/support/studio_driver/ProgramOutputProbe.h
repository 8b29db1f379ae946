// Samples the luma at the centre of every program (main output) frame so a
// test can see what the program showed and when. Thread: Start/Stop/Mark/
// Report on the UI thread; the frame callback runs on libobs's video output
// thread and only appends under the mutex.
#pragma once

#include <obs.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class ProgramOutputProbe {
 public:
  ProgramOutputProbe() = default;
  ~ProgramOutputProbe();
  ProgramOutputProbe(const ProgramOutputProbe&) = delete;
  ProgramOutputProbe& operator=(const ProgramOutputProbe&) = delete;

  void Start();
  void Stop();
  bool Running() const { return running; }
  // Frames sampled since Start().
  size_t SampleCount();
  // Remembers the moment of a scene switch (os_gettime_ns).
  void Mark();
  // "before=Y0 after=Y1 changed-ms=a settled-ms=b mixed=n frames=m": the centre
  // luma before the mark and at the end, when it first moved away from the
  // old value and when it reached the final one (ms after the mark, -1 when
  // never), and how many frames lay in between.
  std::string Report();

 private:
  struct Sample {
    uint64_t timestamp;
    int luma;
  };
  static void OnFrame(void* param, struct video_data* frame);

  std::mutex mutex;
  std::vector<Sample> samples;
  uint64_t mark = 0;
  size_t markIndex = 0;  // samples that had come when the mark was set
  bool running = false;
  video_format format = VIDEO_FORMAT_NONE;
  uint32_t width = 0;
  uint32_t height = 0;
};
