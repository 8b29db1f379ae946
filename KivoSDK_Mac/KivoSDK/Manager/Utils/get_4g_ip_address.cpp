/*
 * Finds a local IP address to report for this machine. getIPAddresses copies the up interfaces
 * from getifaddrs into a table keyed "iface/ipv4" or "iface/ipv6". keyOrder turns that table's
 * interface names into a ranked list of keys. chooseAddress walks those keys and returns the first
 * dotted IPv4 address it meets. getIPAddress runs the whole chain and logs the full table first;
 * no state is kept between calls, so each step can also be run on a table built by hand.
 */
#include "get_4g_ip_address.h"

#include "kivo_log.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <regex>
#include <set>

#include "stdlocale/narrow_table.h"

namespace kivo {
namespace {

// True when s begins with prefix; rfind anchored at position 0 looks only at the start, so "eth0"
// matches "eth" and "veth0" does not.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

std::optional<AddressTable> Get4GIPAddress::getIPAddresses() {
  AddressTable table;
  struct ifaddrs* list = nullptr;
  // When getifaddrs fails the table stays empty and the result becomes nullopt; the list is freed
  // only on success, when it was actually allocated.
  if (getifaddrs(&list) == 0) {
    for (struct ifaddrs* it = list; it; it = it->ifa_next) {
      // Skips interfaces that are down or carry no address or name; loopback is kept in the table
      // and is only left out later by keyOrder.
      if (!(it->ifa_flags & IFF_UP) || !it->ifa_addr || !it->ifa_name) continue;
      char text[INET6_ADDRSTRLEN] = {};
      const int family = it->ifa_addr->sa_family;
      if (family == AF_INET) {
        auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        if (!inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) continue;
        // An interface with several addresses of one family keeps only the last one listed, since
        // each assignment overwrites the same key.
        table[std::string(it->ifa_name) + "/ipv4"] = text;
      } else if (family == AF_INET6) {
        auto* sin6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
        if (!inet_ntop(AF_INET6, &sin6->sin6_addr, text, sizeof text)) continue;
        table[std::string(it->ifa_name) + "/ipv6"] = text;
      }
    }
    freeifaddrs(list);
  }
  // An empty table becomes nullopt, so callers can tell "nothing found" apart from a table.
  if (table.empty()) return std::nullopt;
  return table;
}

std::vector<std::string> Get4GIPAddress::keyOrder(const AddressTable& table, bool preferIPv4) {
  // The classic names first, then Linux tunnels, then the usual wired, wireless and
  // cellular names; loopback and anything else is never chosen.
  std::vector<std::string> ifaces = {"utun0", "en0", "pdp_ip0"};
  // Sets keep the extra names sorted and unique, so an interface with both families is added once.
  std::set<std::string> tunnels, links;
  for (const auto& kv : table) {
    const std::string iface = kv.first.substr(0, kv.first.rfind('/'));
    // Names already in the fixed list are skipped so they are not tried twice.
    if (std::find(ifaces.begin(), ifaces.end(), iface) != ifaces.end()) continue;
    if (StartsWith(iface, "tun") || StartsWith(iface, "wg"))
      tunnels.insert(iface);
    else if (StartsWith(iface, "eth") || StartsWith(iface, "en") || StartsWith(iface, "wl") ||
             StartsWith(iface, "ww"))
      links.insert(iface);
  }
  // Tunnels go right after utun0 and links right before pdp_ip0; for example a table with tun1,
  // eth0, en1 and lo gives utun0, tun1, en0, en1, eth0, pdp_ip0, and lo never appears.
  ifaces.insert(ifaces.begin() + 1, tunnels.begin(), tunnels.end());
  ifaces.insert(ifaces.end() - 1, links.begin(), links.end());
  std::vector<std::string> keys;
  // Each interface yields two keys with the preferred family first: with preferIPv4 true,
  // "tun1/ipv4" comes before "tun1/ipv6".
  for (const auto& iface : ifaces) {
    keys.push_back(iface + (preferIPv4 ? "/ipv4" : "/ipv6"));
    keys.push_back(iface + (preferIPv4 ? "/ipv6" : "/ipv4"));
  }
  return keys;
}

std::string Get4GIPAddress::chooseAddress(const AddressTable& table, bool preferIPv4) {
  std::string taken;
  bool found = false;
  // Only a value that passes isValidatIP (dotted IPv4) ends the loop, so with preferIPv4 false the
  // "/ipv6" keys are tried first but cannot be returned from here.
  for (const auto& key : keyOrder(table, preferIPv4)) {
    auto it = table.find(key);
    taken = it == table.end() ? std::string() : it->second;
    found = it != table.end();
    if (found && isValidatIP(taken)) return taken;
  }
  return found && !taken.empty() ? taken : "0.0.0.0";
}

std::string Get4GIPAddress::getIPAddress(bool preferIPv4) {
  const auto table = getIPAddresses();
  std::string listing;
  if (table)
    for (const auto& kv : *table) listing += kv.first + " = " + kv.second + "; ";
  KLOGI("addresses: %s", listing.c_str());
  return chooseAddress(table ? *table : AddressTable{}, preferIPv4);
}

bool Get4GIPAddress::isValidatIP(const std::string& text) {
  if (text.empty()) return false;
  static const std::regex kDotted(
      "^([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\."
      "([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])$");
  if (!std::regex_match(text, kDotted)) return false;
  KLOGD("%s", text.c_str());
  return true;
}

}  // namespace kivo
