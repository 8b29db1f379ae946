// Tells whether a TCP listener on a loopback port belongs to a given uid, by
// reading the kernel's socket tables (/proc/net/tcp and tcp6). Any thread.
#pragma once

#include <cstdint>
#include <string>

#include <sys/types.h>

namespace hostlink {

enum class ListenerOwner { kNone, kOwnedByUid, kOtherUid };

// Looks for a socket in LISTEN state on `port` bound to 127.0.0.1 or to the
// any-address (IPv4 or IPv6) in the tables' text.
ListenerOwner FindLoopbackListenerOwner(const std::string& tcp_table, const std::string& tcp6_table,
                                        uint16_t port, uid_t uid);

// Same, reading the live tables of this process's network namespace.
ListenerOwner LoopbackListenerOwner(uint16_t port, uid_t uid);

}  // namespace hostlink
