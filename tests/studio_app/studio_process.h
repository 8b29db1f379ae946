// Runs the built studio as a child process with its own environment.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

class StudioProcess {
 public:
  StudioProcess(std::string exe, std::vector<std::string> args, std::map<std::string, std::string> env);
  ~StudioProcess();
  StudioProcess(const StudioProcess&) = delete;
  StudioProcess& operator=(const StudioProcess&) = delete;

  bool Start();
  // True once the process has ended (within the timeout). An end by a signal
  // or with a non-zero code, and a time-out, print Report() to stderr.
  bool Wait(std::chrono::milliseconds timeout);
  // True once the process has ended; never waits and reports nothing.
  bool Ended();
  // Before Start: the studio's standard output and standard error go to these
  // files (created or truncated) instead of the test's own; empty keeps the test's.
  void SetOutputFiles(std::string stdout_path, std::string stderr_path) {
    stdout_path_ = std::move(stdout_path);
    stderr_path_ = std::move(stderr_path);
  }
  // Where the studio's log is read from for Report().
  void SetLogReader(std::function<std::string()> reader) { log_reader_ = std::move(reader); }
  // How the process ended (signal and its name, or exit code, or still
  // running), the crash report the studio wrote into its log, the last test
  // action it logged and the tail of the log.
  std::string Report() const;
  void Signal(int sig);
  // Sends the signal to the main thread itself.
  void SignalMainThread(int sig);
  bool exited() const { return exited_; }
  int exit_code() const { return exit_code_; }
  int term_signal() const { return term_signal_; }
  pid_t pid() const { return pid_; }

 private:
  std::string exe_;
  std::vector<std::string> args_;
  std::map<std::string, std::string> env_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int exit_code_ = -1;
  int term_signal_ = 0;
  std::function<std::string()> log_reader_;
  std::string stdout_path_, stderr_path_;
};

// The crash report in a studio log: from the crash handler's title line
// ("handleSignalException signal:N" or "handleTerminate …") on, at most
// `max_lines` lines; empty when the log holds none.
std::string CrashReportOf(const std::string& log, size_t max_lines = 40);
// The last "test action: …" line of a studio log, or empty.
std::string LastTestActionOf(const std::string& log);
// The last `lines` lines of a text.
std::string TailOf(const std::string& text, size_t lines);

// Runs to the end (killed after the timeout); returns the process.
std::string ReadFile(const std::string& path);
// Titles of the X windows on the display.
std::string WindowTree();
// Polls `done` until it is true or the timeout passes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
