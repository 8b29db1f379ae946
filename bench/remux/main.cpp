// Remux throughput of a 60-s 1080p FLV (H.264 + AAC) into MP4: libobs's
// remux job, as the remux dialog runs it, against `ffmpeg -c copy`.
// Usage: bench_remux [work-dir] [runs]
#include <media-io/media-remux.h>
#include <util/base.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

double FileMiB(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? double(st.st_size) / (1024.0 * 1024.0) : 0.0;
}

int Run(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    FILE* devnull = std::fopen("/dev/null", "w");
    if (devnull)
      dup2(fileno(devnull), 1);
    std::vector<char*> argv;
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void QuietLog(int level, const char* format, va_list args, void*) {
  if (level <= LOG_ERROR) {
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
  }
}

bool ObsRemux(const std::string& in, const std::string& out) {
  media_remux_job_t job = nullptr;
  if (!media_remux_job_create(&job, in.c_str(), out.c_str()))
    return false;
  const bool ok = media_remux_job_process(job, [](void*, float) { return true; }, nullptr);
  media_remux_job_destroy(job);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "/tmp/bench_remux";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  mkdir(dir.c_str(), 0755);
  const std::string source = dir + "/source-60s-1080p.flv";
  const std::string ours = dir + "/ours.mp4";
  const std::string theirs = dir + "/ffmpeg.mp4";

  if (!Exists(source)) {
    std::printf("making %s ...\n", source.c_str());
    std::fflush(stdout);
    const int rc = Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=1920x1080:rate=30", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=48000", "-t", "60", "-c:v", "libx264",
                        "-preset", "ultrafast", "-b:v", "6000k", "-g", "60", "-c:a", "aac", "-b:a",
                        "160k", "-ac", "2", source});
    if (rc != 0) {
      std::fprintf(stderr, "could not make the source file (ffmpeg exit %d)\n", rc);
      return 1;
    }
  }
  base_set_log_handler(QuietLog, nullptr);
  // libavformat prints the stream layout of every job on stderr.
  const int savedErr = dup(2);
  const double mib = FileMiB(source);

  std::vector<double> oursTimes, ffmpegTimes;
  for (int i = 0; i < runs; ++i) {
    std::remove(ours.c_str());
    std::remove(theirs.c_str());

    std::fflush(stderr);
    FILE* devnull = std::fopen("/dev/null", "w");
    dup2(fileno(devnull), 2);
    auto t0 = std::chrono::steady_clock::now();
    const bool ok = ObsRemux(source, ours);
    auto t1 = std::chrono::steady_clock::now();
    dup2(savedErr, 2);
    std::fclose(devnull);
    if (!ok) {
      std::fprintf(stderr, "libobs remux failed\n");
      return 1;
    }
    oursTimes.push_back(std::chrono::duration<double>(t1 - t0).count());

    t0 = std::chrono::steady_clock::now();
    const int rc = Run({"ffmpeg", "-v", "error", "-y", "-i", source, "-c", "copy", theirs});
    t1 = std::chrono::steady_clock::now();
    if (rc != 0) {
      std::fprintf(stderr, "ffmpeg -c copy failed (%d)\n", rc);
      return 1;
    }
    ffmpegTimes.push_back(std::chrono::duration<double>(t1 - t0).count());
  }

  // What starting the ffmpeg program alone costs, to show the share of process start-up.
  std::vector<double> startTimes;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    Run({"ffmpeg", "-v", "quiet", "-version"});
    startTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }

  const double o = Median(oursTimes);
  const double f = Median(ffmpegTimes);
  std::printf("source: %.1f MiB, 60 s 1920x1080 H.264 + AAC, %d runs (median)\n", mib, runs);
  std::printf("ours (libobs remux job): %.3f s  %.1f MiB/s\n", o, mib / o);
  std::printf("ffmpeg -c copy:          %.3f s  %.1f MiB/s\n", f, mib / f);
  std::printf("ffmpeg start-up alone:   %.3f s (included above)\n", Median(startTimes));
  std::printf("ratio ours/ffmpeg (time): %.3f  (target <= 1.1)\n", o / f);
  const double ffmpegWork = f - Median(startTimes);
  if (ffmpegWork > 0)
    std::printf("ratio without ffmpeg start-up: %.3f\n", o / ffmpegWork);
  return 0;
}
