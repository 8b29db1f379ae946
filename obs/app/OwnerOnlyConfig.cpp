/*
 * Saves a config with config_save_safe under a "tmp" suffix, with the owner-only steps added
 * around it when a path is given. A failed permission change is only logged and does not change
 * the returned code.
 */
#include "OwnerOnlyConfig.h"

#include <util/base.h>

#include "OwnerOnlyFile.h"

int SaveConfigOwnerOnly(config_t* config, const std::string& path) {
  if (!config) return CONFIG_ERROR;
  if (!path.empty()) PrepareOwnerOnlySave(path.c_str(), "tmp");
  const int code = config_save_safe(config, "tmp", nullptr);
  if (!path.empty() && code == CONFIG_SUCCESS && !MakeOwnerOnly(path.c_str()))
    blog(LOG_WARNING, "could not make %s owner-only", path.c_str());
  return code;
}
