#include "ProgramOutputProbe.h"

#include <util/platform.h>

#include <cstdio>
#include <cstdlib>

namespace {
constexpr size_t kMaxSamples = 20000;
constexpr int kTolerance = 4;
}  // namespace

ProgramOutputProbe::~ProgramOutputProbe() { Stop(); }

void ProgramOutputProbe::Start() {
  if (running) return;
  obs_video_info ovi{};
  if (!obs_get_video_info(&ovi)) return;
  format = ovi.output_format;
  width = ovi.output_width;
  height = ovi.output_height;
  {
    std::lock_guard<std::mutex> lock(mutex);
    samples.clear();
    mark = 0;
    markIndex = 0;
    startFrameTime = 0;
    stopFrameTime = 0;
  }
  obs_add_raw_video_callback(nullptr, OnFrame, this);
  WatchOutputTransition();
  running = true;
}

void ProgramOutputProbe::Stop() {
  if (!running) return;
  // Returns only after the video thread has left the callback.
  obs_remove_raw_video_callback(OnFrame, this);
  UnwatchTransition();
  running = false;
}

void ProgramOutputProbe::Mark() {
  if (running) WatchOutputTransition();
  std::lock_guard<std::mutex> lock(mutex);
  mark = os_gettime_ns();
  markIndex = samples.size();
  startFrameTime = 0;
  stopFrameTime = 0;
}

void ProgramOutputProbe::OnFrame(void* param, struct video_data* frame) {
  auto* probe = static_cast<ProgramOutputProbe*>(param);
  if (!frame || !frame->data[0] || probe->width == 0 || probe->height == 0) return;
  const uint32_t x = probe->width / 2;
  const uint32_t y = probe->height / 2;
  int luma = 0;
  switch (probe->format) {
    case VIDEO_FORMAT_I420:
    case VIDEO_FORMAT_NV12:
    case VIDEO_FORMAT_I444:
      luma = frame->data[0][size_t(y) * frame->linesize[0] + x];
      break;
    case VIDEO_FORMAT_RGBA:
    case VIDEO_FORMAT_BGRA:
    case VIDEO_FORMAT_BGRX: {
      const uint8_t* p = frame->data[0] + size_t(y) * frame->linesize[0] + size_t(x) * 4;
      luma = (p[0] + p[1] + p[2]) / 3;
      break;
    }
    default:
      return;
  }
  std::lock_guard<std::mutex> lock(probe->mutex);
  if (probe->samples.size() < kMaxSamples) probe->samples.push_back({frame->timestamp, luma});
}

std::string ProgramOutputProbe::Report() {
  std::lock_guard<std::mutex> lock(mutex);
  // "Before" is what had come before the mark. A frame's time stamp is when
  // libobs meant to render it: on a loaded machine a frame rendered after the
  // switch can carry a time before the mark, so arrival order decides.
  int before = markIndex > 0 && markIndex <= samples.size() ? samples[markIndex - 1].luma : -1;
  int after = -1;
  if (!samples.empty()) after = samples.back().luma;
  auto msAfterMark = [this](uint64_t ts) { return ts >= mark ? static_cast<long long>((ts - mark) / 1000000) : 0LL; };
  long long changed = -1, settled = -1;
  int mixed = 0, frames = 0;
  for (size_t i = markIndex; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    frames++;
    const bool atOld = before >= 0 && std::abs(s.luma - before) <= kTolerance;
    const bool atNew = std::abs(s.luma - after) <= kTolerance;
    if (changed < 0 && !atOld) changed = msAfterMark(s.timestamp);
    if (settled < 0 && atNew && !atOld) settled = msAfterMark(s.timestamp);
    if (!atOld && !atNew && settled < 0) mixed++;
  }
  const long long stopped = stopFrameTime != 0 ? msAfterMark(stopFrameTime) : -1;
  const long long length = startFrameTime != 0 && stopFrameTime >= startFrameTime
                               ? static_cast<long long>((stopFrameTime - startFrameTime) / 1000000)
                               : -1;
  char text[280];
  snprintf(text, sizeof(text),
           "before=%d after=%d changed-ms=%lld settled-ms=%lld mixed=%d frames=%d transition-end-ms=%lld "
           "transition-ms=%lld",
           before, after, changed, settled, mixed, frames, stopped, length);
  return text;
}

size_t ProgramOutputProbe::SampleCount() {
  std::lock_guard<std::mutex> hold(mutex);
  return samples.size();
}

size_t ProgramOutputProbe::FramesSinceMark() {
  std::lock_guard<std::mutex> hold(mutex);
  return samples.size() - markIndex;
}

bool ProgramOutputProbe::TransitionShownSinceMark() {
  std::lock_guard<std::mutex> hold(mutex);
  return stopFrameTime != 0 && samples.size() > markIndex && samples.back().timestamp >= stopFrameTime;
}

void ProgramOutputProbe::WatchOutputTransition() {
  obs_source_t* output = obs_get_output_source(0);
  if (output && output == watched) {
    obs_source_release(output);
    return;
  }
  UnwatchTransition();
  if (!output) return;
  watched = output;  // keeps the reference
  signal_handler_t* handler = obs_source_get_signal_handler(watched);
  signal_handler_connect(handler, "transition_start", OnTransitionStart, this);
  signal_handler_connect(handler, "transition_video_stop", OnTransitionStop, this);
}

void ProgramOutputProbe::UnwatchTransition() {
  if (!watched) return;
  // Returns only after a running handler has left.
  signal_handler_t* handler = obs_source_get_signal_handler(watched);
  signal_handler_disconnect(handler, "transition_start", OnTransitionStart, this);
  signal_handler_disconnect(handler, "transition_video_stop", OnTransitionStop, this);
  obs_source_release(watched);
  watched = nullptr;
}

// Runs on the thread that starts the transition (the UI thread), before
// libobs renders it: the transition runs from the video time of the last
// rendered frame on (libobs's clock, which lags the wall clock when the
// renderer is late).
void ProgramOutputProbe::OnTransitionStart(void* param, calldata_t*) {
  auto* probe = static_cast<ProgramOutputProbe*>(param);
  const uint64_t frameTime = obs_get_video_frame_time();
  std::lock_guard<std::mutex> hold(probe->mutex);
  if (probe->mark != 0) probe->startFrameTime = frameTime;
}

// Runs on the graphics thread while it renders the frame that shows the
// transition's end; that frame carries the video time of this render.
void ProgramOutputProbe::OnTransitionStop(void* param, calldata_t*) {
  auto* probe = static_cast<ProgramOutputProbe*>(param);
  const uint64_t frameTime = obs_get_video_frame_time();
  std::lock_guard<std::mutex> hold(probe->mutex);
  if (probe->mark != 0) probe->stopFrameTime = frameTime;
}
