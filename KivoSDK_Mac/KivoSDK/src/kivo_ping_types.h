// Speed-test targets, requests and results. Value types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

struct KivoPingTarget {
  std::string ip;
  std::string port;
  std::string set;
  int32_t packetsCount = 0;
  int32_t avgRtt = -1;
  int32_t maxRtt = -1;
  int32_t minRtt = -1;
  int32_t loss = 0;
};

struct KivoPingRequest {
  std::vector<KivoPingTarget> targets;
  int32_t kind = 0;
  int32_t interval = 10;
};

}  // namespace kivo
