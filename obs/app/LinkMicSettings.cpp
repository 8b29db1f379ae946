/*
 * Reads the link-mic application key from a global config, preferring the test config when one is
 * stored, else the running application's. SetDefaults only registers a default, so a user value in
 * the file still wins.
 */
#include "LinkMicSettings.h"

#include <atomic>

#include "ICommonApp.h"

namespace linkmic_settings {
namespace {
constexpr char kSection[] = "LinkMic";
constexpr char kAppKey[] = "AppKey";
std::atomic<config_t*> g_test_config{nullptr};
}  // namespace

void SetDefaults(config_t* global) { config_set_default_string(global, kSection, kAppKey, "48190274"); }

std::string AppKey() {
  config_t* global = g_test_config.load();
  if (!global) {
    ICommonApp* app = CommonApp();
    global = app ? app->GlobalConfig() : nullptr;
  }
  // The result is empty when no config is reachable or the key has neither a value nor a default.
  const char* key = global ? config_get_string(global, kSection, kAppKey) : nullptr;
  return key ? key : "";
}

void UseConfigForTesting(config_t* global) { g_test_config.store(global); }

}  // namespace linkmic_settings
