// The studio names its log (and its profiler dump) after the day the file is opened.
// A test that runs across midnight sees a name other than today's, so tests find the
// files of a folder by their pattern and read them in day order.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pellum::test {

// Every "live-<date>.<extension>" in folder, oldest day first.
inline std::vector<std::string> DailyFiles(const std::string& folder, const std::string& extension = "txt") {
  std::vector<std::string> files;
  std::error_code ec;
  const std::string suffix = "." + extension;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("live-", 0) == 0 && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

inline bool HasDailyLog(const std::string& folder) { return !DailyFiles(folder).empty(); }

// The folder's daily logs joined in day order.
inline std::string ReadDailyLogs(const std::string& folder) {
  std::string all;
  for (const auto& path : DailyFiles(folder)) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

}  // namespace pellum::test
