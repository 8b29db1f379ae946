// The short route into the system log (kept apart: syslog.h's level macros
// collide with libobs's level names).
#include <syslog.h>

#include <string>

#include "log-mask.h"

void ConsoleLog(const std::string& text) {
  syslog(LOG_NOTICE | LOG_USER, "[sorvilog] %s", MaskSecrets(text).c_str());
}
