// Streams 1280x720@30 for N seconds (default 60) to a local nginx-rtmp with
// our libobs plug-ins (obs_x264 + ffmpeg_aac + rtmp_output) and then with
// `ffmpeg -re` (libx264 + aac, same preset, bitrate, VBV, keyframe interval
// and picture), and prints CPU figures and their ratios:
//   - whole process CPU, ours / ffmpeg;
//   - encode-and-send CPU: ours = libobs's video and audio output threads
//     (which run the encoders and the mixer), x264's worker threads and our
//     RTMP send thread;
//     ffmpeg = its total minus a run that only reads the same input;
//   - compositing share (software OpenGL under Xvfb), reported separately;
//   - dropped, lagged and skipped frames of our stream.
// Usage: rtmp_stream_bench [seconds]
#include <obs.h>
#include <util/platform.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nginx_rtmp_server.h"
#include "obs-additions.h"
#include "obs_stream_bench.h"

namespace {

// The picture size and rate also appear as literals in FfmpegInput ("1280x720", "30") and in
// main's clip command, so a change here must be repeated in those strings.
constexpr int kWidth = 1280, kHeight = 720, kFps = 30;
// 60 frames at 30 fps make a two-second loop; ClipSource picks frame n % kClipFrames, and ffmpeg
// loops the same file with -stream_loop.
constexpr int kClipFrames = 60;
constexpr int kVideoKbps = 2500, kAudioKbps = 128, kKeyintSec = 2;
const char* const kPreset = "veryfast";

// Filled by main before RunOurs starts and read by ClipSource without a size check, so it must
// hold kClipFrames pictures of 1280*720*3/2 = 1,382,400 bytes each, 82,944,000 bytes in all.
std::vector<uint8_t> g_clip;  // kClipFrames I420 pictures

// Clock ticks per second, the unit of the utime and stime fields in /proc stat files.
double Ticks() { return double(sysconf(_SC_CLK_TCK)); }

// CPU seconds per thread name of this process.
std::map<std::string, double> ThreadCpu() {
  std::map<std::string, double> out;
  // Each entry of /proc/self/task is one thread of this process, named by its thread id.
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    // Skips the "." and ".." entries.
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
    std::string line;
    std::getline(in, line);
    // The thread name sits in parentheses and may itself hold spaces or ')', so the end of the
    // name is found with the last ')'.
    size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string name = line.substr(open + 1, close - open - 1);
    // Skipping ") " makes the state field f[0], so f[11] and f[12] are stat fields 14 and 15,
    // utime and stime.
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    std::vector<std::string> f;
    while (rest >> field) f.push_back(field);
    // A short or unreadable line, such as from a thread that ended between readdir and the read,
    // is skipped.
    if (f.size() < 13) continue;
    double cpu = (std::stod(f[11]) + std::stod(f[12])) / Ticks();  // utime, stime
    // The thread id is appended because several threads can share a name; RunOurs differences per
    // thread, then splits at '#' to sum by name.
    out[name + "#" + e->d_name] = cpu;
  }
  closedir(dir);
  return out;
}

// Pushes one clip picture and 1/30 s of tone per tick into its libobs source from its own thread,
// started in the constructor; the destructor sets stop_ and joins, so it can block for up to one
// frame interval.
class ClipSource {
 public:
  explicit ClipSource(obs_source_t* source) : source_(source) {
    thread_ = std::thread([this] { Run(); });
  }
  ~ClipSource() {
    stop_ = true;
    thread_.join();
  }
  ClipSource(const ClipSource&) = delete;
  ClipSource& operator=(const ClipSource&) = delete;

 private:
  void Run() {
    // RunOurs matches this name to count the generator's CPU apart from encoding.
    pthread_setname_np(pthread_self(), "bench-generate");
    const size_t frame_size = size_t(kWidth) * kHeight * 3 / 2;
    // 1,000,000,000 / 30 = 33,333,333 ns per frame.
    const uint64_t interval = 1000000000ULL / kFps;
    // 48000 / 30 = 1600 mono samples per video frame, so each audio packet carries the same
    // timestamp as its picture.
    std::vector<float> tone(48000 / kFps);
    double phase = 0;
    uint64_t start = os_gettime_ns();
    for (uint64_t n = 0; !stop_; ++n) {
      // Timestamps come from the start time and the frame count, not the clock after sleeping, so
      // wake-up jitter never accumulates into drift.
      uint64_t ts = start + n * interval;
      uint8_t* pic = g_clip.data() + (n % kClipFrames) * frame_size;
      struct obs_source_frame frame = {};
      frame.format = VIDEO_FORMAT_I420;
      frame.width = kWidth;
      frame.height = kHeight;
      frame.data[0] = pic;
      // I420 planes: Y is 1280*720 = 921,600 bytes, U follows it, and V starts a quarter of that
      // later, at 1,152,000.
      frame.data[1] = pic + kWidth * kHeight;
      frame.data[2] = pic + kWidth * kHeight * 5 / 4;
      frame.linesize[0] = kWidth;
      // Chroma planes are half width, 640 bytes per row.
      frame.linesize[1] = frame.linesize[2] = kWidth / 2;
      frame.timestamp = ts;
      video_format_get_parameters(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, frame.color_matrix,
                                  frame.color_range_min, frame.color_range_max);
      obs_source_output_video(source_, &frame);
      // The phase carries over between frames, so the 440 Hz tone at amplitude 0.125 has no jump
      // at packet boundaries.
      for (float& s : tone) {
        s = float(0.125 * std::sin(phase));
        phase += 2 * M_PI * 440.0 / 48000.0;
      }
      struct obs_source_audio audio = {};
      audio.data[0] = reinterpret_cast<uint8_t*>(tone.data());
      audio.frames = uint32_t(tone.size());
      audio.speakers = SPEAKERS_MONO;
      audio.format = AUDIO_FORMAT_FLOAT;
      audio.samples_per_sec = 48000;
      audio.timestamp = ts;
      obs_source_output_audio(source_, &audio);
      os_sleepto_ns(ts + interval);
    }
  }
  obs_source_t* source_;
  // Written by the destructor's thread and read by Run's loop, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// CPU seconds over the measured window; each thread lands in exactly one of generate, composite,
// main, encode_send and other, while process is the whole-process figure.
struct OursResult {
  double process = 0, generate = 0, composite = 0, main = 0, encode_send = 0, other = 0;
  std::map<std::string, double> by_name;
  uint32_t dropped = 0, lagged = 0, skipped = 0, total = 0;
  bool ok = false;
};

OursResult RunOurs(const std::string& url, int seconds) {
  OursResult r;
  Display* display = bench::StartObs(kWidth, kHeight, kFps);
  if (!display) return r;

  struct obs_source_info info = {};
  info.id = "bench_clip_source";
  info.type = OBS_SOURCE_TYPE_INPUT;
  // Async video and audio let the source push frames from ClipSource's thread instead of being
  // rendered by libobs.
  info.output_flags = OBS_SOURCE_ASYNC_VIDEO | OBS_SOURCE_AUDIO;
  info.get_name = [](void*) -> const char* { return "Bench clip"; };
  info.create = [](obs_data_t*, obs_source_t* s) -> void* { return new ClipSource(s); };
  info.destroy = [](void* d) { delete static_cast<ClipSource*>(d); };
  obs_register_source(&info);
  obs_source_t* source = obs_source_create("bench_clip_source", "clip", nullptr, nullptr);
  obs_scene_t* scene = obs_scene_create("bench");
  obs_scene_add(scene, source);
  obs_set_output_source(0, obs_scene_get_source(scene));

  obs_data_t* vs = bench::X264Settings(kVideoKbps, kPreset, kKeyintSec);
  const bench::ObsStream stream = bench::CreateStream(vs, kAudioKbps, url, "ours");
  obs_data_release(vs);
  obs_output_t* output = stream.output;

  // The lagged and skipped baselines are taken after this second and before the output starts.
  std::this_thread::sleep_for(std::chrono::seconds(1));  // let the picture settle
  uint32_t lagged0 = obs_get_lagged_frames();
  uint32_t skipped0 = video_output_get_skipped_frames(obs_get_video());
  if (!obs_output_start(output)) return r;
  // The CPU snapshot is taken only after this wait, so connecting and encoder start-up are
  // excluded.
  std::this_thread::sleep_for(std::chrono::seconds(2));  // connect and encoder start-up
  auto before = ThreadCpu();
  double process0 = bench::ProcessCpu();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  auto after = ThreadCpu();
  // The main thread's name; worker threads that were never renamed keep it and are counted as
  // encode_send below.
  std::string process_name;
  {
    std::ifstream comm("/proc/self/comm");
    std::getline(comm, process_name);
  }
  r.process = bench::ProcessCpu() - process0;
  for (const auto& [key, cpu] : after) {
    // A thread started during the window has no "before" entry and counts from zero; one that
    // ended before "after" is not counted at all.
    double used = cpu - (before.count(key) ? before[key] : 0.0);
    std::string name = key.substr(0, key.find('#'));
    r.by_name[name] += used;
    // The main thread's id equals the process id.
    const bool is_main = key.substr(key.find('#') + 1) == std::to_string(getpid());
    // Order matters: the main thread also carries process_name, so is_main must be tested before
    // the process_name test or its CPU would go to encode_send.
    if (name.rfind("bench-generate", 0) == 0)
      r.generate += used;
    else if (name.find("graphic") != std::string::npos || name.rfind("llvmpipe", 0) == 0)
      r.composite += used;  // libobs's compositing and Mesa's software rasteriser
    else if (is_main)
      r.main += used;
    else if (name.rfind("video-io", 0) == 0 || name.rfind("audio-io", 0) == 0 ||
             name.rfind("rtmp-output", 0) == 0 || name == process_name)
      r.encode_send += used;  // encoder threads, x264's workers, mixing, sending
    else
      r.other += used;
  }
  r.dropped = obs_get_total_dropped_frames(output);
  r.total = obs_get_total_frames(output);
  // Lagged and skipped counts are global to libobs, so they are differenced against the values
  // before the output started.
  r.lagged = obs_get_lagged_frames() - lagged0;
  r.skipped = video_output_get_skipped_frames(obs_get_video()) - skipped0;
  // Read before StopStream, so ok means the output was still active after the whole window.
  r.ok = obs_output_active(output);
  bench::StopStream(stream);
  bench::ReleaseStream(stream);
  obs_set_output_source(0, nullptr);
  obs_scene_release(scene);
  obs_source_release(source);
  bench::StopObs(display);
  return r;
}

// Runs ffmpeg and returns its CPU seconds (user + system), -1 on failure.
double RunFfmpeg(const std::vector<std::string>& args) {
  // The child looks ffmpeg up on PATH; a failed exec exits 127, which the parent reports as -1.
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("ffmpeg"));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp("ffmpeg", argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru = {};
  // wait4 returns the child's resource usage; a signal or any non-zero exit gives -1.
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  // Seconds and microseconds are summed separately; a microsecond sum above 1e6 is fine because it
  // is divided as a whole.
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

std::vector<std::string> FfmpegInput(const std::string& clip, int seconds) {
  // -re paces each input at its native rate so ffmpeg works in real time like our stream,
  // -stream_loop -1 repeats the raw clip, and -t ends the output after the given seconds.
  return {"-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-stream_loop", "-1",
          "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "1280x720", "-r", "30", "-i", clip,
          "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t",
          std::to_string(seconds)};
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument reads as 0 and falls back to 60 below.
  int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  if (seconds <= 0) seconds = 60;
  if (!std::getenv("DISPLAY")) return bench::RerunUnderXvfb(argc, argv);
  char dir_template[] = "/tmp/rtmp-bench-XXXXXX";
  std::string dir = mkdtemp(dir_template);
  std::string clip = dir + "/clip.yuv";
  // Raw yuv420p has no header, so the file read into g_clip is exactly the picture buffer
  // ClipSource indexes.
  std::string make_clip = "ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i "
                          "testsrc2=size=1280x720:rate=30 -frames:v " +
                          std::to_string(kClipFrames) + " -pix_fmt yuv420p -f rawvideo -y " + clip;
  if (std::system(make_clip.c_str()) != 0) {
    std::fprintf(stderr, "cannot make the test clip\n");
    return 1;
  }
  {
    std::ifstream in(clip, std::ios::binary);
    g_clip.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  outputs_test::NginxRtmpServer nginx(dir + "/nginx");
  if (!nginx.Start()) {
    std::fprintf(stderr, "nginx did not start\n");
    return 1;
  }
  // The VBV figure printed is kVideoKbps, the same value passed to ffmpeg as -bufsize below.
  std::printf("Streaming %d s of 1280x720@30, x264 %s %d kbps CBR (VBV %d kbit), keyframe every %d s, "
              "AAC %d kbps, to nginx on 127.0.0.1:%d\n",
              seconds, kPreset, kVideoKbps, kVideoKbps, kKeyintSec, kAudioKbps, nginx.port());
  std::fflush(stdout);

  // Our run finishes before either ffmpeg run starts, so the processes never compete for CPU.
  OursResult ours = RunOurs(nginx.Url("live"), seconds);
  if (!ours.ok) {
    std::fprintf(stderr, "our stream did not run\n");
    return 1;
  }

  std::vector<std::string> stream = FfmpegInput(clip, seconds);
  const std::string kbps = std::to_string(kVideoKbps) + "k";
  // -maxrate and -bufsize equal -b:v, -g is 2*30 = 60 frames, and the stream key "ffmpeg" keeps
  // this stream apart from "ours" on nginx.
  for (const std::string& a :
       {std::string("-c:v"), std::string("libx264"), std::string("-preset"), std::string(kPreset),
        std::string("-b:v"), kbps, std::string("-maxrate"), kbps, std::string("-bufsize"), kbps,
        std::string("-g"), std::to_string(kKeyintSec * kFps), std::string("-pix_fmt"),
        std::string("yuv420p"), std::string("-c:a"), std::string("aac"), std::string("-b:a"),
        std::to_string(kAudioKbps) + "k", std::string("-ac"), std::string("2"),
        std::string("-f"), std::string("flv"), nginx.Url("live") + "/ffmpeg"})
    stream.push_back(a);
  double ffmpeg_total = RunFfmpeg(stream);
  std::vector<std::string> read_only = FfmpegInput(clip, seconds);
  for (const char* a : {"-f", "null", "-"}) read_only.push_back(a);
  // The read-only run decodes and paces the same inputs but discards them, so its CPU is what
  // ffmpeg spends before encoding.
  double ffmpeg_read = RunFfmpeg(read_only);
  nginx.Stop();
  std::filesystem::remove_all(dir);
  if (ffmpeg_total < 0 || ffmpeg_read < 0) {
    std::fprintf(stderr, "ffmpeg failed\n");
    return 1;
  }
  // ffmpeg's encode-and-send share, e.g. 20.0 s total minus 2.5 s of reading gives 17.5 s.
  double ffmpeg_share = ffmpeg_total - ffmpeg_read;
  double ours_total = ours.process;
  std::printf("\n%-44s %10s %10s %8s\n", "CPU seconds", "ours", "ffmpeg", "ratio");
  std::printf("%-44s %10.2f %10.2f %8.2f\n", "whole process", ours_total, ffmpeg_total,
              ours_total / ffmpeg_total);
  std::printf("%-44s %10.2f %10.2f %8.2f  (target <= 1.10)\n", "encode and send", ours.encode_send,
              ffmpeg_share, ours.encode_send / ffmpeg_share);
  std::printf("%-44s %10.2f %10.2f\n", "generating the picture", ours.generate, ffmpeg_read);
  std::printf("%-44s %10.2f %10s  (software OpenGL, not counted)\n", "compositing (libobs graphics)",
              ours.composite, "-");
  std::printf("%-44s %10.2f\n", "main thread", ours.main);
  std::printf("%-44s %10.2f\n", "other libobs threads", ours.other);
  std::printf("\nour threads (CPU seconds by thread name):\n");
  // Threads under 0.05 CPU seconds are left out of the listing.
  for (const auto& [name, cpu] : ours.by_name)
    if (cpu >= 0.05) std::printf("  %-30s %8.2f\n", name.c_str(), cpu);
  std::printf("\nour stream: %u frames, %u dropped, %u lagged, %u skipped by the encoder "
              "(target: 0 dropped, 0 lagged)\n",
              ours.total, ours.dropped, ours.lagged, ours.skipped);
  return 0;
}
