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
  // True once the process has ended (within the timeout).
  bool Wait(std::chrono::milliseconds timeout);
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
};

// Runs to the end (killed after the timeout); returns the process.
std::string ReadFile(const std::string& path);
// Titles of the X windows on the display.
std::string WindowTree();
// Polls `done` until it is true or the timeout passes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
