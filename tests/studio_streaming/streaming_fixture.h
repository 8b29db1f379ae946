// The built studio with a profile for streaming and recording tests, and
// helpers to read what it logs.
#pragma once

#include <QUrl>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "main_window_fixture.h"
#include "nginx_rtmp_server.h"

namespace stream_test {
using namespace mw_test;

inline const char kKey[] = "k3yS3cretValue";

inline std::string Encoded(const std::string& url) {
  return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(url))).toStdString();
}

// The n-th line (0-based) of the log that starts with `prefix`, or empty.
inline std::string NthLine(const std::string& log, const std::string& prefix, size_t n) {
  size_t at = 0;
  for (size_t i = 0;; i++) {
    at = log.find(prefix, at);
    if (at == std::string::npos) return {};
    if (i == n) return log.substr(at, log.find('\n', at) - at);
    at++;
  }
}
inline std::string OutputState(const std::string& log, size_t n) { return NthLine(log, "output state: ", n); }
inline std::string StoppedState(const std::string& log) { return NthLine(log, "stopped state: ", 0); }

inline std::string OnlyFileIn(const std::string& dir) {
  std::string file;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) file = entry.path();
  return file;
}

class StreamingTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    fs::create_directories(home_ + "/rec");
  }
  // The common profile (1280x720 canvas, 640x360 output, 25 fps, two
  // reconnect attempts a second apart, mkv recordings into rec/) with the
  // keys of `extra` ("[Section]" and "Key=Value" lines) set over it.
  void Profile(const std::string& extra = "") {
    std::map<std::string, std::map<std::string, std::string>> ini;
    auto merge = [&ini](const std::string& text) {
      std::istringstream in(text);
      std::string line, section;
      while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line.front() == '[') {
          section = line.substr(1, line.find(']') - 1);
        } else if (size_t eq = line.find('='); eq != std::string::npos) {
          ini[section][line.substr(0, eq)] = line.substr(eq + 1);
        }
      }
    };
    merge("[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=640\nOutputCY=360\nFPSType=1\nFPSInt=25\n"
          "[Output]\nRetryDelay=1\nMaxRetries=2\n[AdvOut]\nRecFilePath=" + home_ + "/rec\nRecFormat=mkv\n");
    merge(extra);
    std::string text;
    for (const auto& [section, keys] : ini) {
      text += "[" + section + "]\n";
      for (const auto& [key, value] : keys) text += key + "=" + value + "\n";
    }
    WriteProfile(text);
  }
  // Writes a file of the profile folder (an encoder settings file).
  void WriteProfileFile(const std::string& name, const std::string& text) {
    std::ofstream(fs::path(Brisko()) / "basic" / "profiles" / "未命名" / name) << text;
  }
  std::string StreamUrl(const outputs_test::NginxRtmpServer& nginx) const {
    return "--rtmp_url=" + Encoded(nginx.Url("live") + "/" + kKey);
  }
};
}  // namespace stream_test
