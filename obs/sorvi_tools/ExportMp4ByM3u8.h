// The replay playlist fallback: downloads a replay's HLS playlist and its
// MPEG-TS segments into a private temporary folder, joins them into one TS
// file beside the target and converts that with the export engine.
// Thread: the export thread (a worker-pool thread).
#pragma once

#include <string>
#include <vector>

#include "ExportMp4.h"

namespace tools {

struct TsSegment {
  std::string name;  // local file name inside the download folder
  std::string uri;   // the playlist's URI line as it stands
  double duration = 0;
  bool downloaded = false;
};

struct TsInfo {
  double total_duration = 0;
  std::string url_prefix;
  std::vector<TsSegment> segments;
};

// The replay CDN's base address, used when the playlist URL gives none.
extern const char kDefaultReplayUrlPrefix[];

void ExportMp4ByM3u8(std::string playlist_url, std::string target, ExportCallback callback);
void ParseM3u8Info(const std::string& text, TsInfo& info);
void MergeTsFiles(const std::string& folder, const TsInfo& info, const std::string& merged_path);

// A local file name for segment `index` that stays inside its folder: only
// letters, digits, '.', '-' and '_' are kept, and the index makes it unique
// and never empty, "." or "..".
std::string SafeLocalName(size_t index, const std::string& name);
// True for a plain file name (no '/', not empty, not "." or "..").
bool IsPlainFileName(const std::string& name);
// The URL prefix and playlist name of a playlist URL (defaults when the
// URL has no '/' before its first '?').
void SplitPlaylistUrl(const std::string& url, std::string* prefix, std::string* name);

}  // namespace tools
