// Remux throughput of a 60-s 1080p FLV (H.264 + AAC) into MP4: libobs's
// remux job, as the remux dialog runs it, against `ffmpeg -c copy`.
// Usage: bench_remux [work-dir] [runs]
#include <media-io/media-remux.h>
#include <util/base.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "copy_bench.h"

namespace {

void QuietLog(int level, const char* format, va_list args, void*) {
  if (level <= LOG_ERROR) {
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
  }
}

bool ObsRemux(const std::string& in, const std::string& out) {
  media_remux_job_t job = nullptr;
  if (!media_remux_job_create(&job, in.c_str(), out.c_str())) return false;
  const bool ok = media_remux_job_process(job, [](void*, float) { return true; }, nullptr);
  media_remux_job_destroy(job);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  base_set_log_handler(QuietLog, nullptr);
  bench::CopyBench copy;
  copy.label = "libobs remux job";
  copy.target_ratio = 1.1;
  copy.quiet_stderr = true;  // libavformat prints the stream layout of every job
  copy.ours = [](const std::string& source, const std::string& output) {
    return ObsRemux(source, output) ? std::string() : std::string("libobs remux failed");
  };
  return bench::RunCopyBench(argc, argv, "/tmp/bench_remux", copy);
}
