// The studio's log lines from a test's start on, chained to the handler in
// place. Installed once for the process and never taken out: libobs's
// threads take the handler and its object from libobs's globals without a
// lock, so one of them may still be inside it after any removal.
#pragma once

#include <util/base.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "base/happens_before.h"

namespace pellum::test {

class LogTap {
 public:
  // The tap, emptied.
  static LogTap& Start() {
    static LogTap* tap = [] {
      auto* t = new LogTap;
      base_get_log_handler(&t->previous_, &t->previousParam_);
      // libobs's threads log too: they take the handler and this object from
      // libobs's globals, a hand-over TSan cannot see.
      base::HandOverPosted(t);
      base_set_log_handler(&LogTap::Handle, t);
      return t;
    }();
    tap->Clear();
    return *tap;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Lines equal to `line`.
  int Count(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(std::count(lines_.begin(), lines_.end(), line));
  }
  // Lines containing `part`.
  size_t CountContaining(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& line : lines_) n += line.find(part) != std::string::npos;
    return n;
  }
  bool Has(const std::string& part) { return CountContaining(part) > 0; }
  // A line containing both.
  bool HasBoth(const std::string& a, const std::string& b) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& line : lines_)
      if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) return true;
    return false;
  }

 private:
  LogTap() = default;
  static void Handle(int level, const char* format, va_list args, void* param) {
    auto* self = static_cast<LogTap*>(param);
    base::HandOverReceived(self);
    char text[4096];
    va_list copy;
    va_copy(copy, args);
    vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->lines_.emplace_back(text);
    }
    if (self->previous_) self->previous_(level, format, args, self->previousParam_);
  }
  log_handler_t previous_ = nullptr;
  void* previousParam_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace pellum::test
