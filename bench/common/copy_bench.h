// The stream-copy benchmarks: one of ours against `ffmpeg -c copy` on the
// same 60-s 1920x1080 FLV (H.264 + AAC), alternating in the same run, with
// the median times and their ratio printed.
#pragma once

#include <functional>
#include <string>

namespace bench {

struct CopyBench {
  // Shown as "ours (<label>)"; the ratio line names the target.
  std::string label;
  double target_ratio = 1.0;
  // Copies `source` into `output`; returns what went wrong, empty on
  // success.
  std::function<std::string(const std::string& source, const std::string& output)> ours;
  // Sends stderr to /dev/null while ours runs (libavformat's stream dumps).
  bool quiet_stderr = false;
};

// Usage of the programs: <program> [work-dir] [runs]; `default_dir` when no
// work directory is given. Makes the source once (kept in the work
// directory). Returns the program's exit code.
int RunCopyBench(int argc, char** argv, const std::string& default_dir, const CopyBench& bench);

}  // namespace bench
