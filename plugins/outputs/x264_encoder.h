// Encoder type "obs_x264": H.264 through libx264.
// Threads: libobs calls create/destroy/update/encode on its own threads,
// never two at once for one encoder (update may come from the UI thread
// while the encoder thread encodes: the encoder's mutex serialises them).
#pragma once

namespace sorvi_plugins {
void RegisterX264Encoder();
}  // namespace sorvi_plugins
