// Captures the lines written through libobs's blog for assertions.
#pragma once

#include <string>
#include <vector>

namespace hostlink_test {

struct LogLine {
  int level;
  std::string text;
};

// Installs the capturing handler (idempotent).
void InstallLogCapture();
std::vector<LogLine> LogLines();
void ClearLog();
// Number of captured lines equal to `text` (and `level` when >= 0).
int CountLog(const std::string& text, int level = -1);
bool LogContains(const std::string& fragment);

}  // namespace hostlink_test
