// Session descriptions and candidates as the engine and the message manager exchange them.
#pragma once

#include <cstdint>
#include <string>

namespace kivo {

struct KivoSdpInfo {
  std::string sdp;
  bool isOffer = false;
};

struct KivoCandidateInfo {
  std::string id;
  int32_t label = 0;
  std::string candidate;
};

}  // namespace kivo
