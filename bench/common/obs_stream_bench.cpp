/*
 * Sets up libobs in this process for the RTMP streaming benchmarks and drives one stream through
 * it. StartObs opens an X connection, points libobs at it, resets video and audio and loads the
 * plug-in module from the build tree. CreateStream wires an x264 encoder, an AAC encoder and a
 * custom RTMP service into one output and hooks the output's "stop" signal to a file-local flag,
 * which StopStream then polls. So CreateStream must run before StopStream for the same stream, and
 * ReleaseStream comes before StopObs.
 */
#include "obs_stream_bench.h"

#include <obs-module.h>
#include <obs-nix-platform.h>

#include <X11/Xlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace bench {
namespace {

// Written by OnStop on whatever thread libobs emits the signal from and read by StopStream's loop,
// hence atomic. One flag serves one stream at a time, since CreateStream resets it.
std::atomic<bool> g_stopped{false};
void OnStop(void*, calldata_t*) { g_stopped = true; }

}  // namespace

int RerunUnderXvfb(int argc, char** argv) {
  // xvfb-run's own options come first: -a picks a free display number, and -s passes the screen
  // size, depth and GLX setup to the X server. After them comes the program's whole argv,
  // including argv[0], so the child repeats the same command line.
  std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                             const_cast<char*>("-screen 0 1440x900x24 +extension GLX")};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  // Set before exec so the child inherits it and OpenGL renders in software on the virtual screen.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  execvp("xvfb-run", args.data());
  // execvp returns only on failure; on success this process image is replaced and nothing after it
  // runs.
  std::perror("xvfb-run");
  return 1;
}

double ProcessCpu() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  // Seconds and microseconds are summed separately for user and system time. For example, 1 s +
  // 600000 us of user time and 2 s + 500000 us of system time give 3 + 1.1 = 4.1 s.
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

Display* StartObs(int width, int height, int fps) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  // Platform and display are set before obs_startup so that libobs uses this X connection through
  // EGL.
  obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
  obs_set_nix_platform_display(display);
  if (!obs_startup("en-US", nullptr, nullptr)) return nullptr;
  struct obs_video_info ovi = {};
  ovi.graphics_module = "libobs-opengl";
  ovi.fps_num = fps;
  ovi.fps_den = 1;
  ovi.base_width = ovi.output_width = width;
  ovi.base_height = ovi.output_height = height;
  ovi.output_format = VIDEO_FORMAT_NV12;
  ovi.gpu_conversion = true;
  ovi.colorspace = VIDEO_CS_709;
  ovi.range = VIDEO_RANGE_PARTIAL;
  ovi.scale_type = OBS_SCALE_BICUBIC;
  if (obs_reset_video(&ovi) != OBS_VIDEO_SUCCESS) return nullptr;
  struct obs_audio_info oai = {48000, SPEAKERS_STEREO};
  obs_reset_audio(&oai);
  obs_module_t* module = nullptr;
  // PELLUM_BENCH_BUILD_DIR is a compile-time macro, so the module is loaded from the build tree.
  const std::string path = std::string(PELLUM_BENCH_BUILD_DIR) + "/plugins/sorvi-plugins.so";
  if (obs_open_module(&module, path.c_str(), nullptr) != MODULE_SUCCESS || !obs_init_module(module)) return nullptr;
  return display;
}

void StopObs(Display* display) {
  obs_shutdown();
  XCloseDisplay(display);
}

// keyint_sec is the keyframe interval in seconds. A buffer_size equal to the bitrate gives a
// one-second VBV buffer; for example, 6000 kbps gives a 6000-kbit buffer. The caller owns the
// returned data.
obs_data_t* X264Settings(int kbps, const char* preset, int keyintSec) {
  obs_data_t* vs = obs_data_create();
  obs_data_set_int(vs, "bitrate", kbps);
  obs_data_set_string(vs, "rate_control", "CBR");
  obs_data_set_bool(vs, "use_bufsize", true);
  obs_data_set_int(vs, "buffer_size", kbps);
  obs_data_set_string(vs, "preset", preset);
  obs_data_set_int(vs, "keyint_sec", keyintSec);
  return vs;
}

ObsStream CreateStream(obs_data_t* videoSettings, int audioKbps, const std::string& server, const std::string& key) {
  ObsStream s;
  // videoSettings is not released here; it stays the caller's.
  s.video = obs_video_encoder_create("obs_x264", "bench video", videoSettings, nullptr);
  obs_encoder_set_video(s.video, obs_get_video());
  obs_data_t* as = obs_data_create();
  obs_data_set_int(as, "bitrate", audioKbps);
  // Mixer index 0 feeds this encoder, and it is attached to the output as track 0 below.
  s.audio = obs_audio_encoder_create("ffmpeg_aac", "bench audio", as, 0, nullptr);
  obs_data_release(as);
  obs_encoder_set_audio(s.audio, obs_get_audio());
  obs_data_t* ss = obs_data_create();
  obs_data_set_string(ss, "server", server.c_str());
  obs_data_set_string(ss, "key", key.c_str());
  s.service = obs_service_create("rtmp_custom", "bench service", ss, nullptr);
  obs_data_release(ss);
  s.output = obs_output_create("rtmp_output", "bench stream", nullptr, nullptr);
  obs_output_set_video_encoder(s.output, s.video);
  obs_output_set_audio_encoder(s.output, s.audio, 0);
  obs_output_set_service(s.output, s.service);
  // Cleared before connecting, so a stop left over from an earlier stream does not make StopStream
  // return at once.
  g_stopped = false;
  signal_handler_connect(obs_output_get_signal_handler(s.output), "stop", OnStop, nullptr);
  return s;
}

void StopStream(const ObsStream& stream) {
  obs_output_stop(stream.output);
  // Polls every 100 ms, at most 100 times, which gives a wait of 10 s at most. It returns after
  // that even if the signal never came.
  for (int i = 0; i < 100 && !g_stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void ReleaseStream(const ObsStream& stream) {
  obs_output_release(stream.output);
  obs_encoder_release(stream.video);
  obs_encoder_release(stream.audio);
  obs_service_release(stream.service);
}

}  // namespace bench
