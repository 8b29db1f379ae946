// kivo_test_host's anchor and guest roles with the real media engine (kivo_test_host_media.cpp).
#pragma once

#include <string>

namespace kivo::testsupport {

struct MediaHostConfig {
  std::string role;  // "anchor" or "guest"
  std::string user;
  std::string peer;  // whom the anchor calls
  std::string logPath;
  int width = 1280;
  int height = 720;
  int fps = 25;
  double toneHz = 1000;
  bool externalAudio = true;  // false: the engine records from a microphone (if there is one)
  std::string rtmpUrl = "rtmp://127.0.0.1/live/kivo-e2e";
  int broadcastBitrate = 1800;
  int timeoutMs = 120000;
};

// Runs the role over the connection to the fake service; the exit status of the process.
int RunMediaHost(int fd, const MediaHostConfig& config);

}  // namespace kivo::testsupport
