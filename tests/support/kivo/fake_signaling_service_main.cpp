// kivo_fake_service: the fake signalling service on 127.0.0.1 for scripted runs. Writes the port
// it listens on to the file named by --port-file (or standard output) and runs until its
// standard input closes. Each --turn address,user,password replaces the default TURN server.
#include "fake_signaling_service.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::string portFile;
  int port = 0;
  std::vector<kivo::KivoTurnServer> turns;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--port-file")) portFile = argv[i + 1];
    if (!std::strcmp(argv[i], "--port")) port = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--turn")) {
      const std::string v = argv[i + 1];
      const size_t a = v.find(','), b = v.find(',', a == std::string::npos ? a : a + 1);
      if (a == std::string::npos || b == std::string::npos) {
        std::fprintf(stderr, "kivo_fake_service: --turn wants address,user,password\n");
        return 2;
      }
      turns.push_back({v.substr(0, a), v.substr(a + 1, b - a - 1), v.substr(b + 1)});
    }
  }
  kivo::testsupport::FakeSignalingService service;
  if (!turns.empty()) service.setTurnServers(turns);
  if (!service.start(static_cast<uint16_t>(port))) {
    std::fprintf(stderr, "kivo_fake_service: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  if (portFile.empty()) {
    std::printf("%u\n", service.port());
    std::fflush(stdout);
  } else {
    std::ofstream(portFile) << service.port() << "\n";
  }
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  service.stop();
  return 0;
}
