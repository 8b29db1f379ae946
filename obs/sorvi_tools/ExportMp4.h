// The MP4 export engine of the tools mode: stream-copies every stream of a
// recording (or of anything FFmpeg can open through the allowed protocols)
// into MP4, repairs broken decode timestamps, splits very long sources into
// parts and hands a failed replay export to the playlist fallback.
// Thread: CancelExportMp4 from any thread; everything else runs on the one
// export thread (a worker-pool thread), which also makes every callback.
#pragma once

#include <string>
#include <vector>

namespace tools {

// Reports of one export: code 0 failed (value = progress, error, locale key),
// 1 progress (1-99), 2 cancelled, 3 completed (100), 4 the remux failed and
// the playlist download starts, 5 segments merged and converting.
using ExportCallback = void (*)(int code, int value, int error, std::string text);

// Protocols a source may be read through.
extern const char kExportProtocolWhitelist[];

void CancelExportMp4();
bool IsExportCancelled();

void ExportMp4(std::string src, std::string target, ExportCallback callback, bool is_fallback);
void ExportMp4Multipart(std::string src, std::string target, int part_seconds, ExportCallback callback);

// Part lengths in seconds of a source of `total_seconds` split at `part_seconds`.
std::vector<int> SplitPartLengths(int total_seconds, int part_seconds);
// File name of part `index`: the target with everything from its first ".mp4"
// on replaced by "_part<index>.mp4" ("_part<index>.mp4" appended when the
// target has no ".mp4").
std::string PartFileName(const std::string& target, int index);

// Tests only: clears the cancel flag.
void ResetCancelForTesting();

}  // namespace tools
