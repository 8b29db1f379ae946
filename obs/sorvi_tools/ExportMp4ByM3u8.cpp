/*
 * Fallback export that downloads an HLS playlist, saves its segments into a private temporary
 * folder, concatenates them into target + ".ts" and remuxes that file with ExportMp4, marked as a
 * fallback. The playlist URL gives the prefix that each segment URI is appended to. Segment names
 * are rewritten by SafeLocalName before any file is written. Downloads run in two passes, with two
 * attempts per segment in each pass, and drive progress up to 90. The merged file and the folder
 * are deleted at the end.
 */
#include "ExportMp4ByM3u8.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <util/base.h>
#include <util/platform.h>

#include "HostPostsFlush.h"
#include "SorviQMReporter.h"
#include "base/file_path.h"
#include "base/file_util.h"
#include "base/string_util.h"
#include "http_util.h"
#include "paths.h"

namespace tools {

// Used as the segment prefix when the playlist URL has no query.
const char kDefaultReplayUrlPrefix[] = "http://replay.pellum.invalid/live_hp/";

namespace {

bool DownloadTwice(const std::string& url, const base::FilePath& path) {
  // The second attempt runs only when the first returns false.
  return http_util::DownloadToFile(url, path) || http_util::DownloadToFile(url, path);
}

// One pass over the segments not downloaded yet; false when cancelled.
bool DownloadPass(TsInfo& info, const base::FilePath& folder, double budget, double* fetched,
                  ExportCallback callback) {
  // Segments that failed stay marked as not downloaded, so a second pass retries only those.
  // Progress is reported after every segment, whether it succeeded or not.
  for (TsSegment& segment : info.segments) {
    if (segment.downloaded) continue;
    if (IsExportCancelled()) return false;
    if (DownloadTwice(info.url_prefix + segment.uri, folder.AppendASCII(segment.name))) {
      segment.downloaded = true;
      *fetched += segment.duration;
    }
    // Example: a budget of 1100 s with 550 s fetched gives 50. The cap of 90 leaves room for the
    // merge and conversion.
    double share = budget > 0 ? *fetched / budget * 100 : 0;
    if (!(share >= 0)) share = 0;  // also NaN
    callback(1, static_cast<int>(std::min(share, 90.0)), 0, "");
  }
  return true;
}

// A private folder (mode 0700) for this download inside the studio's
// download folder; empty on failure.
std::string MakeDownloadFolder(const std::string& playlist_name) {
  char base[512];
  if (GetConfigPath(base, sizeof(base), "brisko/download") <= 0) return "";
  if (os_mkdirs(base) == MKDIR_ERROR) return "";
  // Goes through SafeLocalName with index 0, so the folder name starts with "00000-". mkdtemp
  // replaces the X's in place.
  std::string pattern = std::string(base) + "/" + SafeLocalName(0, playlist_name.empty() ? "replay" : playlist_name) +
                        "-XXXXXX";
  if (!mkdtemp(pattern.data())) return "";
  return pattern;
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
  // Rejects names that could leave the folder or cut a C path short.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Every byte outside letters, digits, '.', '-' and '_' becomes '_', and the result is cut to 200
// bytes. The zero-padded index keeps equal playlist names apart. Example: index 3 with "a b/c.ts"
// gives "00003-a_b_c.ts".
std::string SafeLocalName(size_t index, const std::string& name) {
  std::string safe;
  for (char c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_';
    safe += keep ? c : '_';
  }
  char prefix[32];
  snprintf(prefix, sizeof(prefix), "%05zu-", index);
  return prefix + safe.substr(0, 200);
}

// Example: "a/b/list.m3u8?t=1" gives prefix "a/b/" and name "list.m3u8". Without a '?' or a '/'
// before it, the default prefix and an empty name are kept.
void SplitPlaylistUrl(const std::string& url, std::string* prefix, std::string* name) {
  *prefix = kDefaultReplayUrlPrefix;
  name->clear();
  const size_t query = url.find('?');
  if (query == std::string::npos) return;
  const size_t slash = url.rfind('/', query);
  if (slash == std::string::npos) return;
  *prefix = url.substr(0, slash + 1);
  *name = url.substr(slash + 1, query - slash - 1);
}

void ParseM3u8Info(const std::string& text, TsInfo& info) {
  std::vector<std::string> lines = base::SplitString(text, '\n');
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  // Each tag line takes the following line as its URI, whatever that line holds. A tag on the last
  // line is ignored.
  static const std::string kTag = "#EXTINF:";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!base::StartsWithASCII(lines[i], kTag, true)) continue;
    if (i + 1 >= lines.size()) break;
    double duration = 0;
    const std::string rest = lines[i].substr(kTag.size());
    // The number is parsed only when a comma follows; from_chars stops at the comma. Anything
    // unparsable counts as 0 s.
    if (rest.find(',') != std::string::npos) {
      double value = 0;
      const auto parsed = std::from_chars(rest.data(), rest.data() + rest.size(), value);
      // "nan" and "inf" are no durations.
      if (parsed.ec == std::errc() && std::isfinite(value)) duration = value;
    }
    info.total_duration += duration;
    const std::string& uri = lines[++i];
    // The name starts after the first '/' and ends before '?'. Example: "seg/1.ts?k=v" gives
    // "1.ts", while "a/b/c.ts" gives "b/c.ts", which SafeLocalName later flattens.
    const size_t slash = uri.find('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t query = uri.find('?', start);
    TsSegment segment;
    segment.name = uri.substr(start, query == std::string::npos ? std::string::npos : query - start);
    segment.uri = uri;
    segment.duration = duration;
    info.segments.push_back(segment);
  }
}

void MergeTsFiles(const std::string& folder, const TsInfo& info, const std::string& merged_path) {
  const base::FilePath merged(merged_path);
  bool first = true;
  for (const TsSegment& segment : info.segments) {
    std::string content;
    // Names are made plain before downloading; anything else is never read.
    if (IsPlainFileName(segment.name)) base::ReadFileToString(base::FilePath(folder).AppendASCII(segment.name), &content);
    // The first segment creates or overwrites the merged file and later ones append, keeping
    // playlist order. A segment that was not read adds nothing.
    if (first)
      base::WriteFile(merged, content.data(), static_cast<int>(content.size()));
    else
      base::AppendToFile(merged, content.data(), static_cast<int>(content.size()));
    first = false;
  }
}

void ExportMp4ByM3u8(std::string playlist_url, std::string target, ExportCallback callback) {
  std::string text;
  std::string prefix, playlist_name;
  SplitPlaylistUrl(playlist_url, &prefix, &playlist_name);
  // Fetched even without a query; the split only decides the prefix and the folder name.
  const bool fetched_playlist = http_util::HttpGet(playlist_url, &text);
  const std::string folder = fetched_playlist ? MakeDownloadFolder(playlist_name) : std::string();
  if (folder.empty()) {
    // Nothing can be downloaded: the same ending as an input that can't be opened.
    blog(LOG_WARNING, fetched_playlist ? "replay download folder can not be created" : "replay playlist fetch failed");
    // Reported as error 1, the same result as a source that cannot be opened.
    SorviQMReporter::Instance()->CommitExportMp4Result(1);
    FlushHostPosts();
    callback(0, 0, 1, "Sorvi.ExportErr.OpenInput");
    return;
  }
  const base::FilePath folder_path(folder);

  TsInfo info;
  info.url_prefix = prefix;
  ParseM3u8Info(text, info);
  // Renamed before downloading, so every file written in the folder and read by the merge has an
  // index-prefixed plain name.
  for (size_t i = 0; i < info.segments.size(); ++i) info.segments[i].name = SafeLocalName(i, info.segments[i].name);
  blog(LOG_INFO, "replay playlist: %zu segments, %.1f seconds", info.segments.size(), info.total_duration);

  bool cancelled = false;
  if (!info.segments.empty()) {
    // 110% of the playlist duration.
    const double budget = 0.1 * info.total_duration + info.total_duration;
    double fetched = 0;
    // The second pass runs only when the first was not cancelled.
    cancelled = !DownloadPass(info, folder_path, budget, &fetched, callback) ||
                !DownloadPass(info, folder_path, budget, &fetched, callback);
  }
  if (!cancelled) {
    const std::string merged = target + ".ts";
    // With no segments no merged file is made, so ExportMp4 fails to open it and reports that
    // error.
    if (!info.segments.empty()) MergeTsFiles(folder, info, merged);
    callback(5, 0, 0, "");
    // true keeps ExportMp4 from falling back to this function again.
    ExportMp4(merged, target, callback, true);
    base::DeleteFile(base::FilePath(merged));
  }
  // Covers a cancel during the download passes, where ExportMp4 never runs.
  if (IsExportCancelled()) callback(2, 0, 0, "");
  // Removes the whole download folder, with every segment file in it.
  base::DeleteFile(folder_path, true);
}

}  // namespace tools
