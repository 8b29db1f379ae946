/*
 * Masks secrets in a line first, then hands it to syslog.
 */
#include "ConsoleLog.h"

#include <syslog.h>

#include "SecretMask.h"

void ConsoleLog(const std::string& text) {
  syslog(LOG_USER | LOG_NOTICE, "[sorvilog] %s", SecretMask::LogText(text).c_str());
}
