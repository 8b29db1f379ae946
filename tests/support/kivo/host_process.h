// A kivo_test_host child in its anchor or guest role, seen from the test: commands go to its
// standard input, its standard output is read line by line (and kept whole in a file for the
// secret checks), and the test waits for the lines its steps cause.
// Threads: one reader thread per process; the other methods from the test's thread.
#pragma once

#include "child_process.h"

#include <fcntl.h>

#include <json/json.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo::testsupport {

class HostProcess {
 public:
  // Starts args[0] with its standard output copied to outPath.
  HostProcess(const std::vector<std::string>& args, const std::string& outPath) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    copy_.open(outPath);
    reader_ = std::thread([this, fd = out[0]] {
      std::string pending;
      char buf[4096];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
          std::lock_guard<std::mutex> lock(mutex_);
          lines_.push_back(pending.substr(0, nl));
          copy_ << lines_.back() << "\n";
          pending.erase(0, nl + 1);
          cond_.notify_all();
        }
      }
      ::close(fd);
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
      cond_.notify_all();
    });
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  ~HostProcess() {
    closeInput();
    if (pid_ > 0 && status_ == kRunning) wait(std::chrono::steady_clock::now());
    if (reader_.joinable()) reader_.join();
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void send(const std::string& command) {
    const std::string line = command + "\n";
    if (stdin_ >= 0) (void)!::write(stdin_, line.data(), line.size());
  }
  void closeInput() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  // Waits for the count-th line that starts with prefix (1: the first); false at the deadline or
  // when the process ended without it.
  bool waitFor(const std::string& prefix, std::chrono::steady_clock::time_point deadline, size_t count = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_until(lock, deadline, [&] { return countLocked(prefix) >= count || ended_; }) &&
           countLocked(prefix) >= count;
  }
  size_t count(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    return countLocked(prefix);
  }
  // The first line with prefix ("" when none).
  std::string line(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : lines_)
      if (l.rfind(prefix, 0) == 0) return l;
    return "";
  }
  // Asks for a report and returns it (null at the deadline).
  Json::Value report(std::chrono::steady_clock::time_point deadline) {
    const size_t before = count("report ");
    send("report");
    if (!waitFor("report ", deadline, before + 1)) return Json::Value();
    std::string text;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      size_t seen = 0;
      for (const auto& l : lines_)
        if (l.rfind("report ", 0) == 0 && ++seen == before + 1) text = l.substr(7);
    }
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    r->parse(text.data(), text.data() + text.size(), &v, &errs);
    return v;
  }
  // Exit status (-1 when killed at the deadline).
  int wait(std::chrono::steady_clock::time_point deadline) {
    if (status_ == kRunning && pid_ > 0) status_ = WaitUntil(pid_, deadline);
    return status_;
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  static constexpr int kRunning = -1000;
  size_t countLocked(const std::string& prefix) {
    size_t n = 0;
    for (const auto& l : lines_)
      if (l.rfind(prefix, 0) == 0) ++n;
    return n;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int status_ = kRunning;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<std::string> lines_;
  std::ofstream copy_;
  bool ended_ = false;
};

}  // namespace kivo::testsupport
