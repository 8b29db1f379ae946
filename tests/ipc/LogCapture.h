// Collects the helpers' log lines in memory for assertions.
// Thread use: lines arrive from any thread; queries from any thread.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pllog/pllog.h"

namespace pellum::test {

// Registers itself as the log observer for its lifetime and clears the observer on destruction;
// copying is deleted because the observer holds this object's address.
class LogCapture {
 public:
  LogCapture() { log_set_observer(&LogCapture::OnLine, this); }
  ~LogCapture() { log_set_observer(nullptr, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Counts lines that contain the needle anywhere, each line once however often it matches.
  int count(const std::string& needle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& l : lines_)
      if (l.find(needle) != std::string::npos) ++n;
    return n;
  }
  bool contains(const std::string& needle) const { return count(needle) > 0; }
  // Polls every 10 ms until the deadline and checks once more after it, so a zero timeout still
  // makes one check.
  bool waitFor(const std::string& needle, std::chrono::milliseconds timeout) const {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (contains(needle)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return contains(needle);
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  // The level is dropped; the tag stays in the stored text so needles can match it.
  static void OnLine(void* ctx, int level, const char* tag, const char* text) {
    auto* self = static_cast<LogCapture*>(ctx);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.push_back(std::string("[") + tag + "] " + text);
  }
  // Mutable so the const queries can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace pellum::test
