// Output type "kivo_output": the link-mic output. A raw output that hands
// tightly packed I420 pictures at the canvas size and rate and 16-bit
// interleaved audio to the link-mic callbacks of the libobs additions.
// Encoders assigned to it are accepted and not used.
// Threads: start/stop on the caller's thread; frames arrive on libobs's
// video and audio output threads and are forwarded on them.
#pragma once

namespace sorvi_plugins {
void RegisterKivoOutput();
}  // namespace sorvi_plugins
