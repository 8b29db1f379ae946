// Writes "[sorvilog] <text>" to the system log (syslog, default level), for
// the transport's own notices. Any thread.
#pragma once

#include <string>

namespace hostlink {

void ConsoleLog(const std::string& text);

}  // namespace hostlink
