/*
 * Checks Get4GIPAddress's static helpers and NetworkAssurance: dotted IPv4 validation, the choice
 * of one address from an interface table keyed "name/family", and a read of the machine's real
 * interfaces.
 */
#include "get_4g_ip_address.h"
#include "network_assurance.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// A leading zero in an octet is accepted; any surrounding whitespace, three or five octets, or an
// octet over 255 is rejected.
TEST(KivoAddress, DottedIpv4Check) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"0.0.0.0", true},      {"192.168.1.20", true}, {"255.255.255.255", true}, {"01.2.3.4", true},
      {"256.1.1.1", false},   {"1.2.3", false},       {"1.2.3.4.5", false},      {"::1", false},
      {"fe80::1", false},     {"", false},            {" 1.2.3.4", false},       {"1.2.3.4\n", false},
      {"a.b.c.d", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Get4GIPAddress::isValidatIP(c.text), c.valid) << c.text;
}

TEST(KivoAddress, ChoiceTable) {
  struct Case {
    AddressTable table;
    bool preferV4;
    std::string expect;
  } cases[] = {
      {{}, true, "0.0.0.0"},
      {{{"en0/ipv6", "fe80::1"}}, true, "0.0.0.0"},
      {{{"utun0/ipv4", "10.8.0.2"}, {"en0/ipv4", "192.168.1.5"}}, true, "10.8.0.2"},
      {{{"en0/ipv4", "192.168.1.5"}, {"pdp_ip0/ipv4", "100.64.1.1"}}, false, "192.168.1.5"},
      {{{"pdp_ip0/ipv6", "2001:db8::1"}}, true, "2001:db8::1"},
      {{{"lo/ipv4", "127.0.0.1"}}, true, "0.0.0.0"},
      {{{"lo/ipv4", "127.0.0.1"}, {"eth0/ipv4", "10.1.2.3"}}, true, "10.1.2.3"},
      {{{"wlp2s0/ipv4", "192.168.0.9"}, {"tun0/ipv4", "10.9.0.1"}}, true, "10.9.0.1"},
      {{{"wg0/ipv4", "10.7.0.1"}, {"enp3s0/ipv4", "172.16.0.4"}}, true, "10.7.0.1"},
      {{{"docker0/ipv4", "172.17.0.1"}}, true, "0.0.0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Get4GIPAddress::chooseAddress(c.table, c.preferV4), c.expect);
}

TEST(KivoAddress, RealInterfaces) {
  const auto table = Get4GIPAddress::getIPAddresses();
  // Loopback is up on any test machine, so the table exists and has lo/ipv4.
  ASSERT_TRUE(table);  // at least loopback is up
  EXPECT_EQ(table->count("lo/ipv4"), 1u);
  EXPECT_EQ(table->at("lo/ipv4"), "127.0.0.1");
  NetworkAssurance na;
  const std::string chosen = na.get4GNetWorkIPAddress(true);
  EXPECT_FALSE(chosen.empty());
  EXPECT_NE(chosen, "127.0.0.1");
}

}  // namespace
