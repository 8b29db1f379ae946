// Hand-over of GStreamer's debug lines and libnice's GLib log lines to the library's log as
// "printWebRTCLog" lines "(file:line): message". Threads: lines arrive on any thread; the
// threshold may be set from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace kivo {

// Installs the GStreamer log function and the GLib handlers once (after gst_init).
void KivoInstallWebRtcLogHandOver();
// The stack's threshold: 1 verbose, 2 info, 3 warning, 4 error, 5 none.
void KivoSetWebRtcLogThreshold(int32_t level);
int32_t KivoGetWebRtcLogThreshold();
// Builds and hands over one line of the stack (file may be null); used by the GStreamer and
// GLib hooks. severity is on the same scale as the threshold; a line below the threshold is
// dropped, any other is written at the threshold's level (0 trace, 1 debug, 2 info, 3 warning,
// 4 error).
void KivoHandOverWebRtcLine(const char* file, int line, int32_t severity, const std::string& message);

}  // namespace kivo
