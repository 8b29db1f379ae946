// Encoder type "ffmpeg_aac": AAC-LC through libavcodec's native encoder.
// Threads: libobs calls it on its encoder thread; create/destroy elsewhere
// but never concurrently with encode.
#pragma once

namespace sorvi_plugins {
void RegisterAacEncoder();
}  // namespace sorvi_plugins
