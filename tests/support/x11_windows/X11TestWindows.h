// Drives tests/support/x11_windows/x11_test_windows: starts it with one
// spec per window (see that file), waits for its windows to be mapped and
// gives their ids and its pid. The program ends with the object.
// Thread: the test's main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QProcess;

class X11TestWindows {
 public:
  X11TestWindows();
  ~X11TestWindows();
  X11TestWindows(const X11TestWindows&) = delete;
  X11TestWindows& operator=(const X11TestWindows&) = delete;

  // False when the program did not report its windows within `timeout`.
  bool Start(const std::vector<std::string>& specs, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  int64_t Id(size_t index) const { return index < ids_.size() ? ids_[index] : 0; }
  int Pid() const { return pid_; }
  // "destroy <i>", "raise <i>", "unmap <i>": true once the X server has it.
  bool Command(const std::string& command, std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  bool ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline);

  std::unique_ptr<QProcess> process_;
  std::vector<int64_t> ids_;
  int pid_ = 0;
};
