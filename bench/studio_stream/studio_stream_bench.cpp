// Streams a scene at 1280x720@30 for N seconds (default 60) to a local
// nginx-rtmp twice and compares the CPU cost:
//   - bare: libobs with our plug-ins in this process, no window: one scene
//     with a looping media source, obs_x264 + ffmpeg_aac + rtmp_output;
//   - studio: the built `sorvi` in stand-alone live mode with its main window
//     and preview shown, the same media source in its scene, a profile with
//     the same canvas, rate, colour format and encoder settings, streaming
//     through the main window's action.
// Prints the CPU seconds of both processes over the same window, their
// ratio, the dropped and lagged frames of both streams, and what nginx
// received of each (similar sizes show both carried the same picture).
// Then the same for one public live of the built `sorvi-live`: another
// device (ffmpeg) publishes the clip to nginx's live/play, the fake host
// drives the live (513 → 18, 500 → 1), the studio shows the play stream
// through its external push source and pushes it on; the bare program plays
// the same network address through the same media source.
// The studios take their test actions from the tests' driver (the preload
// library of build/testlib).
// Usage: studio_stream_bench [seconds]
#include <obs-module.h>
#include <obs-nix-platform.h>
#include <obs.h>
#include <util/platform.h>

#include <QByteArray>
#include <QUrl>

#include <X11/Xlib.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeHost.h"
#include "nginx_rtmp_server.h"
#include "obs-additions.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kWidth = 1280, kHeight = 720, kFps = 30;
constexpr int kVideoKbps = 2500, kAudioKbps = 128, kKeyintSec = 2;
const char* const kPreset = "veryfast";

struct RunResult {
  bool ok = false;
  double cpu = 0;  // process CPU seconds over the measured window
  double wall = 0;
  long dropped = 0, lagged = 0, total = 0;
  bool lowDelay = false;
};

double ProcessCpu() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, seconds.
double CpuOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> f;
  for (std::string field; rest >> field;) f.push_back(field);
  if (f.size() < 13) return -1;
  return (std::stod(f[11]) + std::stod(f[12])) / double(sysconf(_SC_CLK_TCK));
}

obs_data_t* VideoSettings(bool lowDelay) {
  obs_data_t* vs = obs_data_create();
  obs_data_set_bool(vs, "use_low_delay_config", lowDelay);
  obs_data_set_int(vs, "bitrate", kVideoKbps);
  obs_data_set_string(vs, "rate_control", "CBR");
  obs_data_set_bool(vs, "use_bufsize", true);
  obs_data_set_int(vs, "buffer_size", kVideoKbps);
  obs_data_set_string(vs, "preset", kPreset);
  obs_data_set_int(vs, "keyint_sec", kKeyintSec);
  return vs;
}

std::atomic<bool> g_stopped{false};
void OnStop(void*, calldata_t*) { g_stopped = true; }

// `clip`: a local file, or a network address (played as the external push
// source plays it).
RunResult RunBare(const std::string& server, const std::string& clip, int seconds, bool lowDelay,
                  const std::string& key = "bare") {
  RunResult r;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return r;
  obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
  obs_set_nix_platform_display(display);
  if (!obs_startup("en-US", nullptr, nullptr)) return r;
  struct obs_video_info ovi = {};
  ovi.graphics_module = "libobs-opengl";
  ovi.fps_num = kFps;
  ovi.fps_den = 1;
  ovi.base_width = ovi.output_width = kWidth;
  ovi.base_height = ovi.output_height = kHeight;
  ovi.output_format = VIDEO_FORMAT_NV12;
  ovi.gpu_conversion = true;
  ovi.colorspace = VIDEO_CS_709;
  ovi.range = VIDEO_RANGE_PARTIAL;
  ovi.scale_type = OBS_SCALE_BICUBIC;
  if (obs_reset_video(&ovi) != OBS_VIDEO_SUCCESS) return r;
  struct obs_audio_info oai = {48000, SPEAKERS_STEREO};
  obs_reset_audio(&oai);
  obs_module_t* module = nullptr;
  const std::string path = std::string(PELLUM_BENCH_BUILD_DIR) + "/plugins/sorvi-plugins.so";
  if (obs_open_module(&module, path.c_str(), nullptr) != MODULE_SUCCESS || !obs_init_module(module)) return r;

  obs_data_t* ms = obs_data_create();
  if (clip.find("://") == std::string::npos) {
    obs_data_set_bool(ms, "is_local_file", true);
    obs_data_set_string(ms, "local_file", clip.c_str());
    obs_data_set_bool(ms, "looping", true);
  } else {
    obs_data_set_bool(ms, "is_local_file", false);
    obs_data_set_string(ms, "input", clip.c_str());
  }
  obs_source_t* source = obs_source_create("ffmpeg_source", "media", ms, nullptr);
  obs_data_release(ms);
  obs_scene_t* scene = obs_scene_create("bench");
  obs_scene_add(scene, source);
  obs_set_output_source(0, obs_scene_get_source(scene));

  obs_data_t* vs = VideoSettings(lowDelay);
  obs_encoder_t* venc = obs_video_encoder_create("obs_x264", "bench video", vs, nullptr);
  obs_data_release(vs);
  obs_encoder_set_video(venc, obs_get_video());
  obs_data_t* as = obs_data_create();
  obs_data_set_int(as, "bitrate", kAudioKbps);
  obs_encoder_t* aenc = obs_audio_encoder_create("ffmpeg_aac", "bench audio", as, 0, nullptr);
  obs_data_release(as);
  obs_encoder_set_audio(aenc, obs_get_audio());
  obs_data_t* ss = obs_data_create();
  obs_data_set_string(ss, "server", server.c_str());
  obs_data_set_string(ss, "key", key.c_str());
  obs_service_t* service = obs_service_create("rtmp_custom", "bench service", ss, nullptr);
  obs_data_release(ss);
  obs_output_t* output = obs_output_create("rtmp_output", "bench stream", nullptr, nullptr);
  obs_output_set_video_encoder(output, venc);
  obs_output_set_audio_encoder(output, aenc, 0);
  obs_output_set_service(output, service);
  signal_handler_connect(obs_output_get_signal_handler(output), "stop", OnStop, nullptr);

  // A network source needs a moment to open.
  std::this_thread::sleep_for(clip.find("://") == std::string::npos ? 1s : 4s);
  if (obs_output_start(output)) {
    std::this_thread::sleep_for(2s);  // connect and encoder start-up
    const uint32_t dropped0 = obs_get_total_dropped_frames(output), lagged0 = obs_get_lagged_frames();
    const uint32_t total0 = obs_additions_get_total_frames(output);
    const double cpu0 = ProcessCpu();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    r.cpu = ProcessCpu() - cpu0;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    r.dropped = long(obs_get_total_dropped_frames(output) - dropped0);
    r.lagged = long(obs_get_lagged_frames() - lagged0);
    r.total = long(obs_additions_get_total_frames(output) - total0);
    r.ok = obs_output_active(output);
    obs_output_stop(output);
    for (int i = 0; i < 100 && !g_stopped; ++i) std::this_thread::sleep_for(100ms);
  }
  obs_output_release(output);
  obs_encoder_release(venc);
  obs_encoder_release(aenc);
  obs_service_release(service);
  obs_set_output_source(0, nullptr);
  obs_scene_release(scene);
  obs_source_release(source);
  obs_shutdown();
  XCloseDisplay(display);
  return r;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct FrameStats {
  long total = 0, dropped = 0, lagged = 0;
};

// The frame-stats lines the studio logged so far.
std::vector<FrameStats> StatsLines(const std::string& log) {
  std::vector<FrameStats> out;
  static const std::regex line(R"(frame stats: total=(\d+) dropped=(\d+) lagged=(\d+))");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    out.push_back({std::stol((*it)[1]), std::stol((*it)[2]), std::stol((*it)[3])});
  return out;
}

RunResult RunStudio(const std::string& url, const std::string& clip, const std::string& home, int seconds) {
  RunResult r;
  const fs::path profile = fs::path(home) / ".config/brisko/basic/profiles/未命名";
  fs::create_directories(profile);
  std::ofstream(profile / "basic.ini") << "[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=1280\nOutputCY=720\nFPSType=1\n"
                                          "FPSInt=30\nColorFormat=NV12\nColorSpace=709\nColorRange=Partial\n"
                                          "ScaleType=bicubic\n[Audio]\nSampleRate=48000\nChannelSetup=Stereo\n"
                                          "[AdvOut]\nTrack1Bitrate=128\nTrackIndex=1\n";
  // The studio adds its own low-delay choice (from the machine's CPU).
  obs_data_t* vs = VideoSettings(false);
  obs_data_erase(vs, "use_low_delay_config");
  obs_data_save_json(vs, (profile / "streamEncoder.json").c_str());
  obs_data_release(vs);

  // The first statistics come 2 s into the stream, the last `seconds` later.
  const std::string actions = "media-source:" + clip + ",stream-start,wait:2000,frame-stats,wait:" +
                              std::to_string(seconds * 1000) + ",frame-stats,stream-stop";
  const std::string rtmp =
      "--rtmp_url=" + QUrl::toPercentEncoding(QString::fromStdString(url)).toStdString();
  const std::string sorvi = std::string(PELLUM_BENCH_BUILD_DIR) + "/bin/sorvi";
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("SORVI_TEST_ACTIONS", actions.c_str(), 1);
    setenv("LD_PRELOAD", (std::string(PELLUM_BENCH_BUILD_DIR) + "/testlib/libsorvi_test_preload.so").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execl(sorvi.c_str(), "sorvi", "--type=live", "--stand-alone", "--live-mode=2", rtmp.c_str(), nullptr);
    _exit(127);
  }
  const fs::path logs = fs::path(home) / ".config/brisko/logs";
  auto log = [&] {
    std::string text;
    if (fs::exists(logs))
      for (const auto& e : fs::directory_iterator(logs)) text += ReadAll(e.path());
    return text;
  };
  auto waitFor = [&](size_t lines, std::chrono::seconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (StatsLines(log()).size() >= lines) return true;
      if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };
  bool ok = waitFor(1, 60s);
  const double cpu0 = CpuOf(pid);
  const auto wall0 = std::chrono::steady_clock::now();
  ok = ok && waitFor(2, std::chrono::seconds(seconds + 60));
  r.cpu = CpuOf(pid) - cpu0;
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  int status = 0;
  for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) != pid; ++i) std::this_thread::sleep_for(100ms);
  if (kill(pid, 0) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  const auto stats = StatsLines(log());
  if (!ok || stats.size() < 2 || log().find("==== Streaming Start") == std::string::npos) {
    std::fprintf(stderr, "the studio did not stream; its log:\n%s\n", log().c_str());
    return r;
  }
  const std::string text = log();
  if (text.find("media source added") == std::string::npos) {
    std::fprintf(stderr, "the studio did not add the media source; its log:\n%s\n", text.c_str());
    return r;
  }
  // What the studio's encoder was configured with, for comparison.
  std::smatch x264;
  if (std::regex_search(text, x264, std::regex(R"(\[obs_x264\] 'streaming_h264'[^\n]*)")))
  {
    std::printf("studio: %s\n", x264.str().c_str());
    r.lowDelay = x264.str().find("low delay on") != std::string::npos;
  }
  r.ok = true;
  r.total = stats[1].total - stats[0].total;
  r.dropped = stats[1].dropped - stats[0].dropped;
  r.lagged = stats[1].lagged - stats[0].lagged;
  return r;
}
void WriteProfile(const std::string& home) {
  const fs::path profile = fs::path(home) / ".config/brisko/basic/profiles/未命名";
  fs::create_directories(profile);
  std::ofstream(profile / "basic.ini") << "[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=1280\nOutputCY=720\nFPSType=1\n"
                                          "FPSInt=30\nColorFormat=NV12\nColorSpace=709\nColorRange=Partial\n"
                                          "ScaleType=bicubic\n[Audio]\nSampleRate=48000\nChannelSetup=Stereo\n"
                                          "[AdvOut]\nTrack1Bitrate=128\nTrackIndex=1\n";
  obs_data_t* vs = VideoSettings(false);
  obs_data_erase(vs, "use_low_delay_config");
  obs_data_save_json(vs, (profile / "streamEncoder.json").c_str());
  obs_data_release(vs);
  // No first-use tip or guide over the window.
  std::ofstream(fs::path(home) / ".config/brisko/global.ini")
      << "[BasicWindow]\nFirstSwitchSenceTip=false\nProfessionStartTips=false\nProfessionStartTips2=false\n";
}

// One public live of `sorvi-live`: the fake host answers the start and hands
// over nginx's live/<key>; the other device's stream (`play`) is on air.
RunResult RunStudioLive(const std::string& liveUrl, const std::string& play, const std::string& home, int seconds) {
  RunResult r;
  WriteProfile(home);
  pellum::test::FakeHost host;
  if (!host.Start(0)) return r;
  const std::string actions = "until-log:external push: the stream arrives,"
                              "until-log:==== Streaming Start,wait:2000,frame-stats,wait:" +
                              std::to_string(seconds * 1000) + ",frame-stats";
  const std::string program = std::string(PELLUM_BENCH_BUILD_DIR) + "/bin/sorvi-live";
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("SORVI_TEST_ACTIONS", actions.c_str(), 1);
    setenv("SORVI_TEST_HOST_PORT", std::to_string(host.port()).c_str(), 1);
    setenv("SORVI_FAKE_DEVICES", "1", 1);
    setenv("LD_PRELOAD", (std::string(PELLUM_BENCH_BUILD_DIR) + "/testlib/libsorvi_test_preload.so").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execl(program.c_str(), "sorvi-live", "--type=live", "--channel=bench", "--live-type=2", "--live-mode=0",
          "--auto-start", nullptr);
    _exit(127);
  }
  const fs::path logs = fs::path(home) / ".config/brisko/logs";
  auto log = [&] {
    std::string text;
    if (fs::exists(logs))
      for (const auto& e : fs::directory_iterator(logs)) text += ReadAll(e.path());
    return text;
  };
  auto alive = [&] { return waitpid(pid, nullptr, WNOHANG) != pid; };
  auto until = [&](const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      if (!alive()) return false;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };
  // The host's side of the live.
  bool ok = host.WaitForClient(60s) &&
            until([&] { return log().find("main window ready") != std::string::npos; }, 60s) &&
            host.SendFrame(0, R"({"liveUuid":"bench","cid":"c","title":"Bench","liveType":2,"playUrl":")" + play +
                                  R"(","inputStreamUrl":"","H5PlayUrl":""})") &&
            host.WaitForCommand(513, 30s) && host.SendFrame(18, R"({"answer":0,"cids":[]})") &&
            host.WaitForCommand(500, 30s) &&
            host.SendFrame(1, R"({"cid":"c","liveUuid":"bench","liveUrl":")" + liveUrl +
                                  R"(","status":1,"liveType":2})");
  ok = ok && until([&] { return StatsLines(log()).size() >= 1; }, 90s);
  const double cpu0 = CpuOf(pid);
  const auto wall0 = std::chrono::steady_clock::now();
  ok = ok && until([&] { return StatsLines(log()).size() >= 2; }, std::chrono::seconds(seconds + 60));
  r.cpu = CpuOf(pid) - cpu0;
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  // The host's exit order ends the studio.
  host.SendFrame(11, "{}");
  int status = 0;
  for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) != pid; ++i) std::this_thread::sleep_for(100ms);
  if (kill(pid, 0) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  const std::string text = log();
  const auto stats = StatsLines(text);
  if (!ok || stats.size() < 2) {
    std::fprintf(stderr, "sorvi-live did not stream the other device's picture; its log:\n%s\n", text.c_str());
    return r;
  }
  std::smatch x264;
  if (std::regex_search(text, x264, std::regex(R"(\[obs_x264\] 'streaming_h264'[^\n]*)"))) {
    std::printf("sorvi-live: %s\n", x264.str().c_str());
    r.lowDelay = x264.str().find("low delay on") != std::string::npos;
  }
  r.ok = true;
  r.total = stats[1].total - stats[0].total;
  r.dropped = stats[1].dropped - stats[0].dropped;
  r.lagged = stats[1].lagged - stats[0].lagged;
  return r;
}

void PrintTable(const char* name, const RunResult& studio, const RunResult& bare) {
  std::printf("\n%-36s %10s %10s %8s\n", "", name, "bare", "ratio");
  std::printf("%-36s %10.2f %10.2f %8.2f  (target <= 1.20)\n", "CPU seconds over the window", studio.cpu, bare.cpu,
              studio.cpu / bare.cpu);
  std::printf("%-36s %10.1f %10.1f\n", "window, wall seconds", studio.wall, bare.wall);
  std::printf("%-36s %10.1f %10.1f\n", "CPU, % of one core", 100 * studio.cpu / studio.wall,
              100 * bare.cpu / bare.wall);
  std::printf("%-36s %10ld %10ld\n", "frames sent", studio.total, bare.total);
  std::printf("%-36s %10ld %10ld  (target 0)\n", "dropped frames", studio.dropped, bare.dropped);
  std::printf("%-36s %10ld %10ld  (compared with bare)\n", "lagged frames", studio.lagged, bare.lagged);
}
}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  if (seconds <= 0) seconds = 60;
  if (!std::getenv("DISPLAY")) {
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                               const_cast<char*>("-screen 0 1440x900x24 +extension GLX")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return 1;
  }
  char dirTemplate[] = "/tmp/studio-stream-bench-XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  const std::string clip = dir + "/clip.mkv";
  const std::string makeClip =
      "ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i "
      "sine=frequency=440:sample_rate=48000 -t 4 -c:v libx264 -preset ultrafast -crf 20 -pix_fmt yuv420p "
      "-c:a aac -b:a 128k -y " + clip;
  if (std::system(makeClip.c_str()) != 0) {
    std::fprintf(stderr, "cannot make the test clip\n");
    return 1;
  }
  outputs_test::NginxRtmpServer nginx(dir + "/nginx");
  if (!nginx.Start()) {
    std::fprintf(stderr, "nginx did not start\n");
    return 1;
  }
  std::printf("Streaming %d s of a scene (looping 1280x720@30 media source) with x264 %s %d kbps CBR, keyframe "
              "every %d s, AAC %d kbps, to nginx on 127.0.0.1:%d\n",
              seconds, kPreset, kVideoKbps, kKeyintSec, kAudioKbps, nginx.port());
  std::fflush(stdout);

  const RunResult studio = RunStudio(nginx.Url("live") + "/studio", clip, dir + "/home", seconds);
  if (!studio.ok) return 1;
  // The bare program gets the encoder settings the studio ended up with.
  const RunResult bare = RunBare(nginx.Url("live"), clip, seconds, studio.lowDelay);
  nginx.Stop();
  std::error_code ec;
  const auto studioBytes = fs::file_size(nginx.RecordingPath("studio"), ec);
  if (ec) std::fprintf(stderr, "no studio recording: %s\n", ec.message().c_str());
  const auto bareBytes = fs::file_size(nginx.RecordingPath("bare"), ec);
  std::printf("received by nginx: studio %.1f MB, bare %.1f MB\n", double(studioBytes) / 1e6,
              double(bareBytes) / 1e6);
  // The live run keeps its own copy of the clip (the first folder goes now).
  char liveTemplate[] = "/tmp/studio-live-bench-XXXXXX";
  const std::string dir2 = mkdtemp(liveTemplate);
  const std::string clip2 = dir2 + "/clip.mkv";
  fs::copy_file(clip, clip2, ec);
  fs::remove_all(dir);
  if (!bare.ok) {
    std::fprintf(stderr, "the bare libobs stream did not run\n");
    return 1;
  }

  PrintTable("studio", studio, bare);
  std::fflush(stdout);

  // sorvi-live: one public live whose picture comes from another device.
  outputs_test::NginxRtmpServer liveNginx(dir2 + "/nginx");
  if (!liveNginx.Start()) {
    std::fprintf(stderr, "nginx did not start\n");
    return 1;
  }
  const std::string play = liveNginx.Url("live") + "/play";
  const std::string publish = "ffmpeg -hide_banner -loglevel error -nostdin -re -stream_loop -1 -i " + clip2 +
                              " -c copy -f flv " + play + " & echo $!";
  FILE* started = popen(publish.c_str(), "r");
  int publisher = 0;
  if (!started || fscanf(started, "%d", &publisher) != 1) {
    std::fprintf(stderr, "the other device's publisher did not start\n");
    return 1;
  }
  pclose(started);
  std::printf("\nsorvi-live: %d s of a public live whose picture another device publishes (the same clip, "
              "copied) to nginx on 127.0.0.1:%d\n",
              seconds, liveNginx.port());
  std::fflush(stdout);
  const RunResult live = RunStudioLive(liveNginx.Url("live") + "/anchor", play, dir2 + "/home", seconds);
  RunResult liveBare;
  if (live.ok) liveBare = RunBare(liveNginx.Url("live"), play, seconds, live.lowDelay, "barelive");
  kill(publisher, SIGKILL);
  liveNginx.Stop();
  fs::remove_all(dir2);
  if (!live.ok || !liveBare.ok) {
    std::fprintf(stderr, "the sorvi-live comparison did not run\n");
    return 1;
  }
  PrintTable("sorvi-live", live, liveBare);
  return 0;
}
