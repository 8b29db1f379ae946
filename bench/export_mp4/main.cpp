// Export throughput of a 60-s 1080p FLV (H.264 + AAC) into MP4: the tools
// mode's export engine (stream copy with timestamp repair) against
// `ffmpeg -c copy`, alternating in the same run.
// Usage: bench_export_mp4 [work-dir] [runs]
#include <util/base.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "ExportMp4.h"
#include "copy_bench.h"

namespace {

// The engine logs through blog; nothing is shown.
void QuietLog(int, const char*, va_list, void*) {}

int g_last_code = -1;
void OnReport(int code, int, int, std::string) { g_last_code = code; }

}  // namespace

int main(int argc, char** argv) {
  base_set_log_handler(QuietLog, nullptr);
  bench::CopyBench copy;
  copy.label = "tools::ExportMp4";
  copy.target_ratio = 1.2;
  copy.ours = [](const std::string& source, const std::string& output) {
    tools::ExportMp4(source, output, &OnReport, false);
    return g_last_code == 3 ? std::string() : "export failed (report " + std::to_string(g_last_code) + ")";
  };
  return bench::RunCopyBench(argc, argv, "/tmp/bench_export_mp4", copy);
}
