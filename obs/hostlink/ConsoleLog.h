// Writes "[sorvilog] <text>" to the system log (syslog, default level).
// Any thread.
#pragma once

#include <string>

void ConsoleLog(const std::string& text);
