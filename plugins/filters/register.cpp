#include "filters/register.h"

namespace sorvi_plugins {

void RegisterFilterTypes() {}

}  // namespace sorvi_plugins
