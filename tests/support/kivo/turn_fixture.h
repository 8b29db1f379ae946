// The TURN servers that coturn_fixture.sh starts: each instance takes a free
// port of its own on the machine and writes its address ("IP PORT") into its
// state folder, where the tests read it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "kivo_join_channel_result.h"

namespace kivo::testsupport {

// "turn:IP:PORT?transport=udp" of the instance whose state folder is
// `stateDir`; "" when none runs there.
inline std::string TurnUrlIn(const std::string& stateDir) {
  std::ifstream in(stateDir + "/address");
  std::string ip;
  int port = 0;
  if (!(in >> ip >> port)) return "";
  return "turn:" + ip + ":" + std::to_string(port) + "?transport=udp";
}

// The run's shared instance (the CTest fixture kivo_coturn). Without it (a
// test that needs no relay): port 1 of the loopback, where nothing serves.
inline std::string SharedTurnUrl() {
  const std::string url = TurnUrlIn(KIVO_COTURN_STATE);
  return url.empty() ? "turn:127.0.0.1:1?transport=udp" : url;
}

// The shared instance with one of its users (kivo/kivo by default).
inline kivo::KivoTurnServer SharedTurn(const std::string& user = "kivo", const std::string& password = "kivo") {
  return kivo::KivoTurnServer{SharedTurnUrl(), user, password};
}

// A coturn of the test's own on 127.0.0.2 (its relay addresses differ from
// the shared instance's, and the test may stop it), with the state folder
// KIVO_PRIVATE_TURN_STATE; its port is free like the shared one's.
class PrivateTurn {
 public:
  PrivateTurn() {
    const std::string start =
        std::string("KIVO_TURN_IP=127.0.0.2 ") + KIVO_COTURN_FIXTURE + " start " + KIVO_PRIVATE_TURN_STATE + " >/dev/null";
    started_ = std::system(start.c_str()) == 0;
    url_ = TurnUrlIn(KIVO_PRIVATE_TURN_STATE);
  }
  ~PrivateTurn() { stop(); }
  PrivateTurn(const PrivateTurn&) = delete;
  PrivateTurn& operator=(const PrivateTurn&) = delete;

  bool started() const { return started_ && !url_.empty(); }
  // "turn:127.0.0.2:PORT?transport=udp" (still known after stop).
  const std::string& url() const { return url_; }
  kivo::KivoTurnServer server(const std::string& user = "kivo", const std::string& password = "kivo") const {
    return kivo::KivoTurnServer{url_, user, password};
  }
  void stop() {
    if (!started_) return;
    started_ = false;
    std::system((std::string(KIVO_COTURN_FIXTURE) + " stop " + KIVO_PRIVATE_TURN_STATE + " >/dev/null").c_str());
  }

 private:
  bool started_ = false;
  std::string url_;
};

}  // namespace kivo::testsupport
