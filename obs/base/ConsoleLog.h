// Writes "[sorvilog] <text>" to the system log (syslog, user facility,
// notice level) with secrets masked as in log lines. Any thread.
// (A function of its own file: syslog.h's level macros collide with
// libobs's level names.)
#pragma once

#include <string>

void ConsoleLog(const std::string& text);
