#include "ConsoleLog.h"

#include <syslog.h>

void ConsoleLog(const std::string& text) {
  syslog(LOG_USER | LOG_NOTICE, "[sorvilog] %s", text.c_str());
}
