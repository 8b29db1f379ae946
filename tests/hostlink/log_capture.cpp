/*
 * Collects every line logged through the libobs log handler into a mutex-guarded list, so tests
 * can count or search them. InstallLogCapture must run before the lines of interest are logged,
 * and ClearLog empties the list between cases. A namespace-scope initializer also sets up the UI
 * message loop during static initialization.
 */
#include "log_capture.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <obs/util/base.h>

#include "base/message_loop.h"

namespace hostlink_test {

namespace {
// The studio's main() sets up the UI loop first; test programs do it before
// main, on the main thread.
const bool g_ui_loop_ready = [] {
  base::InitUIMessageLoop();
  return true;
}();

std::mutex g_mutex;
std::vector<LogLine> g_lines;

void Handler(int level, const char* format, va_list args, void*) {
  char buffer[8192];
  va_list copy;
  va_copy(copy, args);
  // The line is formatted from a copy of the va_list so the caller's args is not consumed. Text
  // longer than the 8192-byte buffer is cut off.
  vsnprintf(buffer, sizeof(buffer), format, copy);
  va_end(copy);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.push_back({level, buffer});
}
}  // namespace

void InstallLogCapture() {
  (void)g_ui_loop_ready;
  base_set_log_handler(Handler, nullptr);
}

std::vector<LogLine> LogLines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Returns a copy taken under the lock, so callers get a snapshot that later log lines do not
  // change.
  return g_lines;
}

void ClearLog() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
}

int CountLog(const std::string& text, int level) {
  std::lock_guard<std::mutex> lock(g_mutex);
  int n = 0;
  for (const auto& l : g_lines)
    if (l.text == text && (level < 0 || l.level == level))
      ++n;
  return n;
}

bool LogContains(const std::string& fragment) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const auto& l : g_lines)
    if (l.text.find(fragment) != std::string::npos)
      return true;
  return false;
}

}  // namespace hostlink_test
