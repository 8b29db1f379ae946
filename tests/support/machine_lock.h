// A lock shared by every test run on this machine, other build trees and
// worktrees included (a CTest RESOURCE_LOCK covers one run only): for what
// exists once a machine, such as the host's default ports. Held from
// construction until destruction.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace pellum::test {

class MachineLock {
 public:
  // Waits up to `timeout` for the lock named `name` (/tmp/pellum-<name>.lock,
  // whatever TMPDIR says).
  explicit MachineLock(const std::string& name, std::chrono::milliseconds timeout = std::chrono::minutes(4)) {
    fd_ = open(("/tmp/pellum-" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        close(fd_);
        fd_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    held_ = true;
  }
  ~MachineLock() {
    if (fd_ >= 0) close(fd_);
  }
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;

  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace pellum::test
