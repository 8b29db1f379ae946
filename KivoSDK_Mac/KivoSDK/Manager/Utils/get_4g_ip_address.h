// Local interface addresses. Stateless; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// "iface/ipv4" or "iface/ipv6" → address text.
using AddressTable = std::map<std::string, std::string>;

class Get4GIPAddress {
 public:
  Get4GIPAddress() = delete;

  // Up interfaces with an IPv4 or IPv6 address; none when nothing was found.
  static std::optional<AddressTable> getIPAddresses();
  // The chosen address of this machine; "0.0.0.0" when none.
  static std::string getIPAddress(bool preferIPv4);
  // Choice over a given table (tunnels first, then Ethernet, Wi-Fi and cellular).
  static std::string chooseAddress(const AddressTable& table, bool preferIPv4);
  // Keys in the order they are tried.
  static std::vector<std::string> keyOrder(const AddressTable& table, bool preferIPv4);
  static bool isValidatIP(const std::string& text);
};

}  // namespace kivo
