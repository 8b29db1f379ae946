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
#include <obs.h>

#include <QByteArray>
#include <QUrl>

#include <signal.h>
#include <fcntl.h>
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
#include "obs_stream_bench.h"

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
  obs_data_t* vs = bench::X264Settings(kVideoKbps, kPreset, kKeyintSec);
  obs_data_set_bool(vs, "use_low_delay_config", lowDelay);
  return vs;
}

// `clip`: a local file, or a network address (played as the external push
// source plays it).
RunResult RunBare(const std::string& server, const std::string& clip, int seconds, bool lowDelay,
                  const std::string& key = "bare") {
  RunResult r;
  Display* display = bench::StartObs(kWidth, kHeight, kFps);
  if (!display) return r;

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
  const bench::ObsStream stream = bench::CreateStream(vs, kAudioKbps, server, key);
  obs_data_release(vs);
  obs_output_t* output = stream.output;

  // A network source needs a moment to open.
  std::this_thread::sleep_for(clip.find("://") == std::string::npos ? 1s : 4s);
  if (obs_output_start(output)) {
    std::this_thread::sleep_for(2s);  // connect and encoder start-up
    const uint32_t dropped0 = obs_get_total_dropped_frames(output), lagged0 = obs_get_lagged_frames();
    const uint32_t total0 = obs_additions_get_total_frames(output);
    const double cpu0 = bench::ProcessCpu();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    r.cpu = bench::ProcessCpu() - cpu0;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    r.dropped = long(obs_get_total_dropped_frames(output) - dropped0);
    r.lagged = long(obs_get_lagged_frames() - lagged0);
    r.total = long(obs_additions_get_total_frames(output) - total0);
    r.ok = obs_output_active(output);
    bench::StopStream(stream);
  }
  bench::ReleaseStream(stream);
  obs_set_output_source(0, nullptr);
  obs_scene_release(scene);
  obs_source_release(source);
  bench::StopObs(display);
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

// The profile both studios stream with: the bare program's canvas, rate,
// colour format, audio and encoder settings.
void WriteStreamProfile(const std::string& home) {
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
}

// In the forked child, before it runs a studio: its home, its test actions
// (served by the tests' driver), X with software OpenGL, no output.
void PrepareStudioChild(const std::string& home, const std::string& actions) {
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("SORVI_TEST_ACTIONS", actions.c_str(), 1);
  setenv("LD_PRELOAD", (std::string(PELLUM_BENCH_BUILD_DIR) + "/testlib/libsorvi_test_preload.so").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  const int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 1);
  dup2(devnull, 2);
}

// Everything the studio has logged so far.
std::string StudioLog(const std::string& home) {
  const fs::path logs = fs::path(home) / ".config/brisko/logs";
  std::string text;
  if (fs::exists(logs))
    for (const auto& e : fs::directory_iterator(logs)) text += ReadAll(e.path());
  return text;
}

// Asks `done` every 20 ms: false when the studio ends or the time runs out first.
bool WaitWhileRunning(pid_t pid, const std::function<bool()>& done, std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Gives the studio 30 s to end, then kills it.
void EndStudio(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) != pid; ++i) std::this_thread::sleep_for(100ms);
  if (kill(pid, 0) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

// What the studio's encoder was configured with (printed after `who`, for
// comparison) and the frames between its two statistics lines.
void TakeStudioFigures(const char* who, const std::string& log, const std::vector<FrameStats>& stats, RunResult* r) {
  std::smatch x264;
  if (std::regex_search(log, x264, std::regex(R"(\[obs_x264\] 'streaming_h264'[^\n]*)"))) {
    std::printf("%s: %s\n", who, x264.str().c_str());
    r->lowDelay = x264.str().find("low delay on") != std::string::npos;
  }
  r->ok = true;
  r->total = stats[1].total - stats[0].total;
  r->dropped = stats[1].dropped - stats[0].dropped;
  r->lagged = stats[1].lagged - stats[0].lagged;
}

RunResult RunStudio(const std::string& url, const std::string& clip, const std::string& home, int seconds) {
  RunResult r;
  WriteStreamProfile(home);

  // The first statistics come 2 s into the stream, the last `seconds` later.
  const std::string actions = "media-source:" + clip + ",stream-start,wait:2000,frame-stats,wait:" +
                              std::to_string(seconds * 1000) + ",frame-stats,stream-stop";
  const std::string rtmp =
      "--rtmp_url=" + QUrl::toPercentEncoding(QString::fromStdString(url)).toStdString();
  const std::string sorvi = std::string(PELLUM_BENCH_BUILD_DIR) + "/bin/sorvi";
  const pid_t pid = fork();
  if (pid == 0) {
    PrepareStudioChild(home, actions);
    execl(sorvi.c_str(), "sorvi", "--type=live", "--stand-alone", "--live-mode=2", rtmp.c_str(), nullptr);
    _exit(127);
  }
  auto log = [&] { return StudioLog(home); };
  bool ok = WaitWhileRunning(pid, [&] { return StatsLines(log()).size() >= 1; }, 60s);
  const double cpu0 = CpuOf(pid);
  const auto wall0 = std::chrono::steady_clock::now();
  ok = ok && WaitWhileRunning(pid, [&] { return StatsLines(log()).size() >= 2; }, std::chrono::seconds(seconds + 60));
  r.cpu = CpuOf(pid) - cpu0;
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  EndStudio(pid);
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
  TakeStudioFigures("studio", text, stats, &r);
  return r;
}

// One public live of `sorvi-live`: the fake host answers the start and hands
// over nginx's live/<key>; the other device's stream (`play`) is on air.
RunResult RunStudioLive(const std::string& liveUrl, const std::string& play, const std::string& home, int seconds) {
  RunResult r;
  WriteStreamProfile(home);
  // No first-use tip or guide over the window.
  std::ofstream(fs::path(home) / ".config/brisko/global.ini")
      << "[BasicWindow]\nFirstSwitchSenceTip=false\nProfessionStartTips=false\nProfessionStartTips2=false\n";
  pellum::test::FakeHost host;
  if (!host.Start(0)) return r;
  const std::string actions = "until-log:external push: the stream arrives,"
                              "until-log:==== Streaming Start,wait:2000,frame-stats,wait:" +
                              std::to_string(seconds * 1000) + ",frame-stats";
  const std::string program = std::string(PELLUM_BENCH_BUILD_DIR) + "/bin/sorvi-live";
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("SORVI_TEST_HOST_PORT", std::to_string(host.port()).c_str(), 1);
    setenv("SORVI_FAKE_DEVICES", "1", 1);
    PrepareStudioChild(home, actions);
    execl(program.c_str(), "sorvi-live", "--type=live", "--channel=bench", "--live-type=2", "--live-mode=0",
          "--auto-start", nullptr);
    _exit(127);
  }
  auto log = [&] { return StudioLog(home); };
  auto until = [&](const std::function<bool()>& done, std::chrono::seconds timeout) {
    return WaitWhileRunning(pid, done, timeout);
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
  EndStudio(pid);
  const std::string text = log();
  const auto stats = StatsLines(text);
  if (!ok || stats.size() < 2) {
    std::fprintf(stderr, "sorvi-live did not stream the other device's picture; its log:\n%s\n", text.c_str());
    return r;
  }
  TakeStudioFigures("sorvi-live", text, stats, &r);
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
  if (!std::getenv("DISPLAY")) return bench::RerunUnderXvfb(argc, argv);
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
