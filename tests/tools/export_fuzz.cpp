// Fuzz target of the MP4 export engine's input: the bytes are written to a
// temporary file and exported. The export must end with exactly one ending
// report: a completion whose MP4 (or first part, for an input that claims
// to be longer than the part limit) libavformat opens and reads to its end,
// or a failure with its error number and locale key (the parts' failure
// carries neither).
#include <stdio.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include <util/base.h>

#include "ExportMp4.h"

namespace {

struct Report {
  int code, value, error;
  std::string text;
};
std::vector<Report> g_reports;

void Record(int code, int value, int error, std::string text) { g_reports.push_back({code, value, error, text}); }

void Quiet(int, const char*, va_list, void*) {}

// Opens the MP4 and reads every packet; false on any error.
bool ReadableMp4(const std::string& path) {
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, path.c_str(), av_find_input_format("mp4"), nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(ctx, nullptr) >= 0 && ctx->nb_streams > 0;
  AVPacket* pkt = av_packet_alloc();
  int read = 0;
  while (ok && (read = av_read_frame(ctx, pkt)) >= 0) {
    if (pkt->stream_index < 0 || static_cast<unsigned>(pkt->stream_index) >= ctx->nb_streams) ok = false;
    av_packet_unref(pkt);
  }
  if (read < 0 && read != AVERROR_EOF) ok = false;
  av_packet_free(&pkt);
  avformat_close_input(&ctx);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base_set_log_handler(&Quiet, nullptr);
  char dir_template[] = "/tmp/sorvi-export-fuzz-XXXXXX";
  if (!mkdtemp(dir_template)) std::abort();
  const std::string dir = dir_template;
  const std::string src = dir + "/input", target = dir + "/out.mp4";
  FILE* f = fopen(src.c_str(), "wb");
  if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) std::abort();

  g_reports.clear();
  tools::ExportMp4(src, target, &Record, true);

  size_t endings = 0;
  for (const Report& r : g_reports) {
    if (r.code == 1) {
      if (r.value < 1 || r.value > 99) std::abort();
    } else {
      ++endings;
    }
  }
  if (endings != 1) std::abort();
  const Report& last = g_reports.back();
  const std::string first_part = tools::PartFileName(target, 0);
  const bool parts = std::filesystem::exists(first_part);
  if (last.code == 3) {
    if (last.value != 100 || !ReadableMp4(parts ? first_part : target)) std::abort();
  } else if (last.code == 0) {
    const bool keyed = last.error >= 1 && last.error <= 11 && last.text.rfind("Sorvi.ExportErr.", 0) == 0;
    if (!keyed && !(last.error == 0 && last.text.empty())) std::abort();
  } else {
    std::abort();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
