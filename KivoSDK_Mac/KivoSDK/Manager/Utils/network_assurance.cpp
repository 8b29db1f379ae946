/*
 * Asks Get4GIPAddress for the local address in the preferred family, logs it and returns it
 * unchanged.
 */
#include "network_assurance.h"

#include "get_4g_ip_address.h"
#include "kivo_log.h"

namespace kivo {

std::string NetworkAssurance::get4GNetWorkIPAddress(bool preferIPv4) {
  const std::string address = Get4GIPAddress::getIPAddress(preferIPv4);
  KLOGI("NetworkAssurance::get4GNetWorkIPAddress NSAddress: %s", address.c_str());
  return address;
}

}  // namespace kivo
