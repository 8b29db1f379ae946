/*
 * Implements the export-test helpers mostly by shelling out: mkdtemp for temp folders, ffprobe
 * queries parsed from its CSV output, ffmpeg to generate and decode media, and cat to join pieces.
 * It also scans MP4 top-level boxes directly and collects base log lines and export reports in
 * process-wide stores guarded by one mutex. The HLS server helper starts hls_server.py as a child
 * process and reads the port from its first output line. Each path built into a shell command here
 * goes through ShellQuote.
 */
#include "ToolsTestUtil.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <util/base.h>

namespace tools_test {
namespace fs = std::filesystem;

std::string MakeTempDir(const std::string& tag) {
  std::string pattern = "/tmp/sorvi-tools-" + tag + "-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place in the buffer, so pattern itself becomes the created
  // path. On failure the result is an empty string, which RemoveTree ignores.
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // Errors go into ec instead of being thrown, so removing a missing tree is silent.
  if (!path.empty()) fs::remove_all(path, ec);
}

int Shell(const std::string& command) {
  const int status = system(command.c_str());
  // A command that did not exit normally, such as one killed by a signal, has no exit status and
  // gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) { return fs::exists(path); }

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  // Each single quote closes the quoted run, adds an escaped quote and reopens the run: it's
  // becomes 'it'\''s', which the shell reads back as the original text.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

namespace {
double ToDouble(const std::string& text) {
  try {
    return std::stod(text);
  } catch (...) {
    return -1;
  }
}
}  // namespace

double FormatDuration(const std::string& path) {
  return ToDouble(Output("ffprobe -v error -show_entries format=duration -of csv=p=0 " + ShellQuote(path)));
}

double StreamDuration(const std::string& path, const char* selector) {
  return ToDouble(Output(std::string("ffprobe -v error -select_streams ") + selector +
                         " -show_entries stream=duration -of csv=p=0 " + ShellQuote(path)));
}

std::string FormatName(const std::string& path) {
  std::string out = Output("ffprobe -v error -show_entries format=format_name -of csv=p=0 " + ShellQuote(path));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::vector<std::string> CodecNames(const std::string& path) {
  std::vector<std::string> names;
  std::istringstream in(Output("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + ShellQuote(path)));
  // ffprobe prints one codec name per line, one line per stream; empty lines are skipped.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}

std::vector<double> PacketDts(const std::string& path, const char* selector) {
  std::vector<double> dts;
  std::istringstream in(Output(std::string("ffprobe -v error -select_streams ") + selector +
                               " -show_entries packet=dts_time -of csv=p=0 " + ShellQuote(path)));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) dts.push_back(ToDouble(line));
  return dts;
}

bool HasMoov(const std::string& path) {
  const std::string data = ReadFile(path);
  size_t pos = 0;
  while (pos + 8 <= data.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + pos);
    // Box header: a 32-bit big-endian size, then a four-character type; a size of 1 means a 64-bit
    // size follows in the next eight bytes.
    uint64_t size = (uint64_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    const std::string type = data.substr(pos + 4, 4);
    if (type == "moov") return true;
    if (size == 1 && pos + 16 <= data.size()) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | p[i];
    }
    // A size under 8, including 0, would not move past the header, so the scan stops with false
    // instead of looping.
    if (size < 8) return false;
    pos += size;
  }
  return false;
}

bool Plays(const std::string& path, bool strict) {
  // -xerror makes ffmpeg exit nonzero at the first decoding error; writing to the null muxer
  // decodes the whole file without producing output.
  return Shell(std::string("ffmpeg -nostdin -v error ") + (strict ? "-xerror " : "") + "-i " + ShellQuote(path) +
               " -f null - 2>/dev/null") == 0;
}

bool MakeTsPiece(Tracks tracks, int seconds, int offset, int pid, const std::string& path) {
  std::string command = "ffmpeg -nostdin -v error -y ";
  // Video comes from a lavfi test pattern and audio from a sine tone: kBoth adds both inputs,
  // while kAudio or kVideo adds only its own.
  if (tracks != Tracks::kAudio) command += "-f lavfi -i testsrc=size=160x120:rate=30 ";
  if (tracks != Tracks::kVideo) command += "-f lavfi -i sine=sample_rate=44100:frequency=660 ";
  command += "-t " + std::to_string(seconds) + " ";
  if (tracks != Tracks::kAudio) command += "-c:v libx264 -preset ultrafast -g 30 ";
  if (tracks != Tracks::kVideo) command += "-c:a aac ";
  // -output_ts_offset shifts the timestamps so pieces can continue one timeline; for example, a 30
  // s piece at offset 0 followed by one at offset 30.
  command += "-mpegts_start_pid " + std::to_string(pid) + " -output_ts_offset " + std::to_string(offset) +
             " -f mpegts " + ShellQuote(path);
  return Shell(command) == 0;
}

bool Join(const std::vector<std::string>& pieces, const std::string& path) {
  std::string command = "cat";
  for (const std::string& piece : pieces) command += " " + ShellQuote(piece);
  return Shell(command + " > " + ShellQuote(path)) == 0;
}

namespace {
std::mutex g_mutex;
std::string g_log;
std::vector<Report> g_reports;

// Formats into a 4096-byte buffer, truncating longer lines, then appends "level:text" to the
// shared log under the mutex.
void LogHandler(int level, const char* format, va_list args, void*) {
  char line[4096];
  vsnprintf(line, sizeof(line), format, args);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_log += std::to_string(level) + ":" + line + "\n";
}
}  // namespace

// Installs LogHandler as the base log handler; captured text accumulates for the rest of the
// process and is never cleared here.
void CaptureLog() { base_set_log_handler(&LogHandler, nullptr); }

std::string CapturedLog() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_log;
}

// Has the same shape as the export callback, so tests pass &RecordReport directly.
void RecordReport(int code, int value, int error, std::string text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_reports.push_back({code, value, error, std::move(text)});
}

std::vector<Report> Reports() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_reports;
}

void ClearReports() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_reports.clear();
}

HlsServer::HlsServer(const std::string& root, int refuse_first, const std::vector<std::string>& fail) {
  int out[2];
  // If the pipe cannot be created, pid_ stays -1 and port_ stays 0, so the destructor does
  // nothing.
  if (pipe(out) != 0) return;
  const std::string script = std::string(getenv("PELLUM_SOURCE_DIR") ? getenv("PELLUM_SOURCE_DIR") : ".") +
                             "/tests/tools/hls_server.py";
  std::vector<std::string> args = {"python3", script, root, "--refuse-first", std::to_string(refuse_first)};
  for (const std::string& name : fail) {
    args.push_back("--fail");
    args.push_back(name);
  }
  pid_ = fork();
  // In the child, the pipe's write end becomes stdout so the parent can read the server's output,
  // then python3 replaces the process; exit code 127 is used if exec fails.
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    // args stays alive until execvp, so the char pointers taken from it remain valid.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("python3", argv.data());
    _exit(127);
  }
  // The parent closes its copy of the write end so that read sees end of file if the child exits
  // without printing.
  close(out[1]);
  char buf[32] = {};
  size_t got = 0;
  // Reads one byte at a time up to a newline or 31 bytes, leaving room for the terminating zero;
  // atoi then yields the port, or 0 when nothing was read.
  while (got < sizeof(buf) - 1) {
    const ssize_t n = read(out[0], buf + got, 1);
    if (n <= 0 || buf[got] == '\n') break;
    ++got;
  }
  close(out[0]);
  port_ = atoi(buf);
}

HlsServer::~HlsServer() {
  if (pid_ > 0) {
    // SIGTERM is followed by waitpid, which reaps the child so no zombie server is left behind.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

}  // namespace tools_test
