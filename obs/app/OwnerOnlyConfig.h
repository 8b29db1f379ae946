// Saving a profile's basic.ini, which may hold an output URL with
// credentials, so that only its owner can read it whoever saves it.
#pragma once

#include <util/config-file.h>

#include <string>

// config_save_safe(config, "tmp", nullptr) with the temporary file and the
// result made owner-only. Returns config_save_safe's code.
int SaveConfigOwnerOnly(config_t* config, const std::string& path);
