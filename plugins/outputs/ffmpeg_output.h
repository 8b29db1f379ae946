// Output type "ffmpeg_output": a raw output that encodes with libavcodec
// encoders chosen by name or codec id and writes any libavformat container
// to a file or URL (the studio's "FFmpeg output" recording type and the
// lossless recording preset).
// Threads: start/stop on the caller's thread; raw frames are copied on
// libobs's video/audio threads; encoding and muxing run on a worker thread.
#pragma once

namespace sorvi_plugins {
void RegisterFfmpegOutput();
}  // namespace sorvi_plugins
