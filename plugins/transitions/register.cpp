#include "transitions/register.h"

namespace sorvi_plugins {

void RegisterTransitionTypes() {}

}  // namespace sorvi_plugins
