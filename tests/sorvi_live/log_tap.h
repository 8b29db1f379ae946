// Log lines written while a tap lives. One handler goes in for the whole
// process, on top of the one in place, and is never taken out: libobs and
// the studio's workers log from their own threads at any time, so a handler
// swapped out, or a tap gone, under them would be a race (and a tap on the
// stack read after its scope). Taps register with the handler under its lock.
#pragma once

#include <util/base.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sorvi_live_test {

class LogTap {
 public:
  LogTap() {
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> lock(hub.mutex);
    hub.taps.insert(this);
  }
  ~LogTap() {
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> lock(hub.mutex);
    hub.taps.erase(this);
  }
  LogTap(const LogTap&) = delete;
  LogTap& operator=(const LogTap&) = delete;

  bool Has(const std::string& part) const { return Count(part) > 0; }
  int Count(const std::string& part) const {
    std::lock_guard<std::mutex> lock(TheHub().mutex);
    int n = 0;
    for (const auto& line : lines_) n += line.find(part) != std::string::npos;
    return n;
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(TheHub().mutex);
    return lines_;
  }

 private:
  struct Hub {
    std::mutex mutex;
    std::set<LogTap*> taps;
    log_handler_t previous = nullptr;
    void* previousParam = nullptr;
  };
  // The handler finds the hub here, not through libobs's handler parameter,
  // which libobs hands to its threads without ordering.
  static std::atomic<Hub*>& Published() {
    static std::atomic<Hub*> hub{nullptr};
    return hub;
  }
  // Never destroyed: a thread may log while the process ends.
  static Hub& TheHub() {
    static Hub* hub = [] {
      auto* h = new Hub;
      base_get_log_handler(&h->previous, &h->previousParam);
      Published().store(h, std::memory_order_release);
      base_set_log_handler(&LogTap::Handle, nullptr);
      return h;
    }();
    return *hub;
  }
  static void Handle(int level, const char* format, va_list args, void*) {
    Hub* hub = Published().load(std::memory_order_acquire);
    if (!hub) return;
    va_list copy;
    va_copy(copy, args);
    char text[2048];
    vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    {
      std::lock_guard<std::mutex> lock(hub->mutex);
      for (LogTap* tap : hub->taps) tap->lines_.emplace_back(text);
    }
    if (hub->previous) hub->previous(level, format, args, hub->previousParam);
  }

  std::vector<std::string> lines_;
};

}  // namespace sorvi_live_test
