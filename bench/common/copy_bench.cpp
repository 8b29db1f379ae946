/*
 * Benchmarks a stream-copy routine supplied in CopyBench against ffmpeg -c copy on the same
 * 60-second 1080p source, which ffmpeg generates when it is missing. RunCopyBench times both for
 * the requested number of runs, separately times bare ffmpeg start-up, and prints medians,
 * throughput and time ratios. Child programs run through fork and execvp with stdout silenced,
 * while the routine under test runs in this process, optionally with stderr silenced.
 */
#include "copy_bench.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {
namespace {

// A zero-size file counts as missing, so an empty source left by a failed run is made again.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

double FileMiB(const std::string& path) {
  struct stat st;
  // Size in MiB, or 0 when the file cannot be stat'ed.
  return stat(path.c_str(), &st) == 0 ? double(st.st_size) / (1024.0 * 1024.0) : 0.0;
}

// Runs a program with stdout on /dev/null; its exit code, -1 when it died.
int Run(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Only the child's stdout is redirected, so stderr still reaches the terminal. If execvp
    // fails, the child exits with 127.
    if (FILE* devnull = std::fopen("/dev/null", "w")) dup2(fileno(devnull), 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal yields -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // Upper median: with an even count such as 4, the element at index 2 after sorting is taken. The
  // vector must not be empty, which the caller ensures because runs is at least 1.
  return v[v.size() / 2];
}

double Seconds(std::chrono::steady_clock::time_point t0, std::chrono::steady_clock::time_point t1) {
  return std::chrono::duration<double>(t1 - t0).count();
}

bool MakeSource(const std::string& source) {
  // Flushed so the message is out before the child starts.
  std::printf("making %s ...\n", source.c_str());
  std::fflush(stdout);
  const int rc = Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-f",
                      "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "60", "-c:v", "libx264", "-preset",
                      "ultrafast", "-b:v", "6000k", "-g", "60", "-c:a", "aac", "-b:a", "160k", "-ac", "2", source});
  if (rc != 0) std::fprintf(stderr, "could not make the source file (ffmpeg exit %d)\n", rc);
  return rc == 0;
}

// Ours with stderr sent to /dev/null when asked; the time excludes the
// redirection.
std::string TimeOurs(const CopyBench& bench, const std::string& source, const std::string& output,
                     double* seconds) {
  // stderr is flushed so buffered text is not lost into /dev/null, and fd 2 is saved with dup.
  // After the call, the saved descriptor is put back and closed.
  const int saved = bench.quiet_stderr ? dup(2) : -1;
  FILE* devnull = nullptr;
  if (bench.quiet_stderr) {
    std::fflush(stderr);
    devnull = std::fopen("/dev/null", "w");
    if (devnull) dup2(fileno(devnull), 2);
  }
  const auto t0 = std::chrono::steady_clock::now();
  const std::string error = bench.ours(source, output);
  const auto t1 = std::chrono::steady_clock::now();
  if (bench.quiet_stderr) {
    dup2(saved, 2);
    close(saved);
    if (devnull) std::fclose(devnull);
  }
  *seconds = Seconds(t0, t1);
  return error;
}

}  // namespace

int RunCopyBench(int argc, char** argv, const std::string& default_dir, const CopyBench& bench) {
  const std::string dir = argc > 1 ? argv[1] : default_dir;
  // runs defaults to 5 and is clamped to at least 1, so a zero or unparsable argument still gives
  // one run.
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  // mkdir errors, such as the directory already existing, are ignored.
  mkdir(dir.c_str(), 0755);
  const std::string source = dir + "/source-60s-1080p.flv";
  const std::string ours = dir + "/ours.mp4";
  const std::string theirs = dir + "/ffmpeg.mp4";
  if (!Exists(source) && !MakeSource(source)) return 1;
  const double mib = FileMiB(source);

  std::vector<double> ours_times, ffmpeg_times;
  for (int i = 0; i < runs; ++i) {
    // Both outputs are deleted before each run, so neither side writes over a leftover file.
    std::remove(ours.c_str());
    std::remove(theirs.c_str());

    double seconds = 0;
    const std::string error = TimeOurs(bench, source, ours, &seconds);
    // A non-empty string from the routine under test is its error message and aborts the
    // benchmark.
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    ours_times.push_back(seconds);

    const auto t0 = std::chrono::steady_clock::now();
    const int rc = Run({"ffmpeg", "-v", "error", "-y", "-i", source, "-c", "copy", theirs});
    const auto t1 = std::chrono::steady_clock::now();
    if (rc != 0) {
      std::fprintf(stderr, "ffmpeg -c copy failed (%d)\n", rc);
      return 1;
    }
    ffmpeg_times.push_back(Seconds(t0, t1));
  }

  // What starting the ffmpeg program alone costs, to show the share of process start-up.
  std::vector<double> start_times;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    Run({"ffmpeg", "-v", "quiet", "-version"});
    start_times.push_back(Seconds(t0, std::chrono::steady_clock::now()));
  }

  const double o = Median(ours_times);
  const double f = Median(ffmpeg_times);
  const double start = Median(start_times);
  std::printf("source: %.1f MiB, 60 s 1920x1080 H.264 + AAC, %d runs (median)\n", mib, runs);
  std::printf("ours (%s): %.3f s  %.1f MiB/s\n", bench.label.c_str(), o, mib / o);
  std::printf("ffmpeg -c copy:          %.3f s  %.1f MiB/s\n", f, mib / f);
  std::printf("ffmpeg start-up alone:   %.3f s (included above)\n", start);
  std::printf("ratio ours/ffmpeg (time): %.3f  (target <= %.1f)\n", o / f, bench.target_ratio);
  // Start-up is subtracted only when that leaves a positive time, so the divisor is never zero or
  // negative.
  if (f - start > 0) std::printf("ratio without ffmpeg start-up: %.3f\n", o / (f - start));
  return 0;
}

}  // namespace bench
