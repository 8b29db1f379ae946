/*
 * Registers this family's filter types with libobs by calling each filter's own registration
 * function.
 */
#include "filters/register.h"

namespace sorvi_plugins {

void RegisterNoiseSuppressFilter();

void RegisterFilterTypes() { RegisterNoiseSuppressFilter(); }

}  // namespace sorvi_plugins
