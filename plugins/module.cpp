// Entry point of the sorvi-plugins libobs module.
#include <obs-module.h>

#include "outputs/register.h"
#include "sources/register.h"
#include "transitions/register.h"
#include "filters/register.h"

// Declares libobs's module entry points and loads the en-US locale text that obs_module_text
// reads.
OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("sorvi-plugins", "en-US")

MODULE_EXPORT const char* obs_module_description(void) {
  return "Encoders, outputs, services, sources, transitions and filters of the studio";
}

// Registers outputs, sources, transitions and filters in that order; loading always reports
// success.
bool obs_module_load(void) {
  sorvi_plugins::RegisterOutputTypes();
  sorvi_plugins::RegisterSourceTypes();
  sorvi_plugins::RegisterTransitionTypes();
  sorvi_plugins::RegisterFilterTypes();
  return true;
}

void obs_module_unload(void) {
  sorvi_plugins::UnloadOutputTypes();
  sorvi_plugins::UnloadSourceTypes();
}
