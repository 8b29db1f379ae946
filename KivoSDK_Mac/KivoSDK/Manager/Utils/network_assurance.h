// Local address for the join request. Stateless; any thread.
#pragma once

#include <string>

namespace kivo {

class NetworkAssurance {
 public:
  NetworkAssurance() = default;
  NetworkAssurance(const NetworkAssurance&) = delete;
  NetworkAssurance& operator=(const NetworkAssurance&) = delete;
  NetworkAssurance(NetworkAssurance&&) = delete;
  NetworkAssurance& operator=(NetworkAssurance&&) = delete;
  virtual ~NetworkAssurance() = default;

  std::string get4GNetWorkIPAddress(bool preferIPv4);
};

}  // namespace kivo
