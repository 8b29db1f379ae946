#include "LoopbackOwner.h"

#include <fstream>
#include <sstream>

namespace hostlink {

namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Line format: "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ..."
// with addresses as HEXADDR:HEXPORT (address in the kernel's byte order).
void Scan(const std::string& table, bool v6, uint16_t port, uid_t uid, bool* found_ours, bool* found_other) {
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string sl, local, remote, state, queues, timer, retrans;
    long owner = -1;
    if (!(f >> sl >> local >> remote >> state >> queues >> timer >> retrans >> owner))
      continue;
    if (state != "0A")
      continue;
    const size_t colon = local.find(':');
    if (colon == std::string::npos)
      continue;
    const std::string addr = local.substr(0, colon);
    unsigned long p = 0;
    try {
      p = std::stoul(local.substr(colon + 1), nullptr, 16);
    } catch (...) {
      continue;
    }
    if (p != port)
      continue;
    bool loopback_reachable;
    if (!v6) {
      loopback_reachable = addr == "0100007F" || addr == "00000000";
    } else {
      loopback_reachable = addr == "00000000000000000000000000000000" ||      // ::
                           addr == "0000000000000000FFFF00000100007F" ||      // ::ffff:127.0.0.1
                           addr == "00000000000000000000000001000000";        // ::1 (not reached by IPv4, kept for safety)
    }
    if (!loopback_reachable)
      continue;
    if (static_cast<uid_t>(owner) == uid)
      *found_ours = true;
    else
      *found_other = true;
  }
}

}  // namespace

ListenerOwner FindLoopbackListenerOwner(const std::string& tcp_table, const std::string& tcp6_table,
                                        uint16_t port, uid_t uid) {
  bool ours = false, other = false;
  Scan(tcp_table, false, port, uid, &ours, &other);
  Scan(tcp6_table, true, port, uid, &ours, &other);
  // Any listener of another user that could take our connection makes the
  // port untrusted.
  if (other)
    return ListenerOwner::kOtherUid;
  return ours ? ListenerOwner::kOwnedByUid : ListenerOwner::kNone;
}

ListenerOwner LoopbackListenerOwner(uint16_t port, uid_t uid) {
  return FindLoopbackListenerOwner(ReadFile("/proc/net/tcp"), ReadFile("/proc/net/tcp6"), port, uid);
}

}  // namespace hostlink
