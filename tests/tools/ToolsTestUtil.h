// Shared helpers of the export tests: temp folders, the ffmpeg/ffprobe
// command-line tools, captured studio log lines, recorded export reports
// and the local HLS server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tools_test {

std::string MakeTempDir(const std::string& tag);
void RemoveTree(const std::string& path);
// Runs a shell command; its exit status (-1 when it could not run).
int Shell(const std::string& command);
// Standard output of a shell command.
std::string Output(const std::string& command);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
std::string ShellQuote(const std::string& text);

// ffprobe facts of a media file.
double FormatDuration(const std::string& path);
double StreamDuration(const std::string& path, const char* selector);
std::string FormatName(const std::string& path);
std::vector<std::string> CodecNames(const std::string& path);
std::vector<double> PacketDts(const std::string& path, const char* selector);
// True when the file has a top-level "moov" box.
bool HasMoov(const std::string& path);
// True when the ffmpeg tool decodes the whole file; with `strict`, without
// a single decoding error (a file cut in the middle of a frame ends with one).
bool Plays(const std::string& path, bool strict = true);

// Writes one MPEG-TS piece of a recording with the ffmpeg tool: `seconds`
// long, its timestamps starting at `offset` s, its first stream on `pid`
// (ffmpeg's default is 0x100; video comes before audio). Pieces joined with
// `cat` look like joined replay segments. True when ffmpeg succeeded.
enum class Tracks { kAudio, kVideo, kBoth };
bool MakeTsPiece(Tracks tracks, int seconds, int offset, int pid, const std::string& path);
// Joins files into `path` as `cat` does.
bool Join(const std::vector<std::string>& pieces, const std::string& path);

// Captures every blog line of this process from now on.
void CaptureLog();
std::string CapturedLog();

struct Report {
  int code, value, error;
  std::string text;
};
// The plain export callback recording into a process-wide list.
void RecordReport(int code, int value, int error, std::string text);
std::vector<Report> Reports();
void ClearReports();

// The HLS test server (hls_server.py) as a child process.
class HlsServer {
 public:
  HlsServer(const std::string& root, int refuse_first, const std::vector<std::string>& fail);
  ~HlsServer();
  HlsServer(const HlsServer&) = delete;
  HlsServer& operator=(const HlsServer&) = delete;
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tools_test
