// Samples the luma at the centre of every program (main output) frame so a
// test can see what the program showed and when, and notes when the output
// transition finished. Thread: Start/Stop/Mark/Report and the queries on the
// UI thread; the frame callback runs on libobs's video output thread, the
// transition's stop handler on the graphics thread; both only write under
// the mutex.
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
  // Frames sampled since the mark (since Start() without one).
  size_t FramesSinceMark();
  // True once the output transition has finished after the mark and a frame
  // rendered after its end has come: the program shows the transition's
  // outcome. Frames carry the time libobs rendered them for, and the stop is
  // noted with the time of the frame it ends in, so neither a late output
  // thread nor a late UI loop can make an earlier frame count.
  bool TransitionShownSinceMark();
  // "before=Y0 after=Y1 changed-ms=a settled-ms=b mixed=n frames=m
  // transition-end-ms=e transition-ms=d": the centre luma before the mark and at the end, when
  // it first moved away from the old value and when it reached the final one
  // (ms after the mark, -1 when never), how many frames lay in between, and
  // the frame the output transition ended in, and how long the transition
  // ran by libobs's video clock (from its start to the frame it ended in),
  // whatever frames a busy renderer skipped meanwhile.
  std::string Report();

 private:
  struct Sample {
    uint64_t timestamp;
    int luma;
  };
  static void OnFrame(void* param, struct video_data* frame);
  static void OnTransitionStart(void* param, calldata_t* data);
  static void OnTransitionStop(void* param, calldata_t* data);
  // Follows the current output transition's end (the output may have been
  // given another transition since the last call).
  void WatchOutputTransition();
  void UnwatchTransition();

  std::mutex mutex;
  std::vector<Sample> samples;
  uint64_t mark = 0;
  size_t markIndex = 0;  // samples that had come when the mark was set
  uint64_t startFrameTime = 0;  // the video time the transition started at, after the mark
  uint64_t stopFrameTime = 0;  // the frame the transition ended in, after the mark
  obs_source_t* watched = nullptr;  // held while its stop handler is connected
  bool running = false;
  video_format format = VIDEO_FORMAT_NONE;
  uint32_t width = 0;
  uint32_t height = 0;
};
