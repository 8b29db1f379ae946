/*
 * Makes SORVI_TEST_HOST_PORT, when it is an integer from 1 to 65535, the only port of the
 * process-wide link; a refused value is logged as a warning.
 */
#include "TestHostPort.h"

#include <obs/util/base.h>

#include <string>

#include "TCPClientManager.h"
#include "envvalue/env_value.h"

void ApplyTestHostPort() {
  std::string refused;
  if (const auto port = pellum::ReadEnvInteger("SORVI_TEST_HOST_PORT", 1, 65535, &refused))
    TCPClientManager::SetDefaultPortsForTesting({static_cast<uint16_t>(*port)});
  else if (!refused.empty())
    blog(LOG_WARNING, "%s", refused.c_str());
}
