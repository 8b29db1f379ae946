#include "sources/register.h"

namespace sorvi_plugins {

void RegisterSourceTypes() {}
void UnloadSourceTypes() {}

}  // namespace sorvi_plugins
