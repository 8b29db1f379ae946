/*
 * Passes text through MaskSecrets, then writes it to syslog at user facility, notice priority.
 */
#include "ConsoleLog.h"

#include <syslog.h>

#include "SecretMask.h"

namespace hostlink {

void ConsoleLog(const std::string& text) {
  syslog(LOG_USER | LOG_NOTICE, "[sorvilog] %s", MaskSecrets(text).c_str());
}

}  // namespace hostlink
