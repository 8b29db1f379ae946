// What the RTMP streaming benchmarks share: libobs in this process on an X
// connection of its own with our plug-ins loaded, the x264 + AAC stream to an
// RTMP server, the process's CPU time and the re-run under xvfb-run.
#pragma once

#include <obs.h>

#include <string>

typedef struct _XDisplay Display;

namespace bench {

// Runs the program again under xvfb-run (software OpenGL); call it when
// DISPLAY is unset. Returns only when that fails, with the exit code.
int RerunUnderXvfb(int argc, char** argv);

// User + system CPU seconds of this process so far.
double ProcessCpu();

// Starts libobs with its canvas and output at width x height and fps (NV12,
// BT.709 partial range, bicubic), 48 kHz stereo audio and our plug-ins.
// Null when any step fails.
Display* StartObs(int width, int height, int fps);
// Shuts libobs down and closes its X connection.
void StopObs(Display* display);

// x264 settings: CBR at `kbps` with a VBV buffer of the same size.
obs_data_t* X264Settings(int kbps, const char* preset, int keyintSec);

struct ObsStream {
  obs_encoder_t* video = nullptr;
  obs_encoder_t* audio = nullptr;
  obs_service_t* service = nullptr;
  obs_output_t* output = nullptr;
};

// obs_x264 with `videoSettings` on the canvas, ffmpeg_aac at `audioKbps` on
// the mix, rtmp_output to `server` with stream key `key`.
ObsStream CreateStream(obs_data_t* videoSettings, int audioKbps, const std::string& server, const std::string& key);
// Stops the output and waits (10 s at most) for its "stop" signal.
void StopStream(const ObsStream& stream);
void ReleaseStream(const ObsStream& stream);

}  // namespace bench
