// Output types "rtmp_output" (FLV over RTMP) and "ffmpeg_muxer" (encoded
// recording to a file), both on EncodedOutput.
// Threads: registration runs on the module-load thread.
#pragma once

namespace sorvi_plugins {
void RegisterRtmpOutput();
void RegisterFileMuxerOutput();
}  // namespace sorvi_plugins
