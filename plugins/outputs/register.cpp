#include "outputs/register.h"

namespace sorvi_plugins {

void RegisterOutputTypes() {}
void UnloadOutputTypes() {}

}  // namespace sorvi_plugins
