// Registration entry of each transition type of this family.
#pragma once

namespace sorvi_plugins {
void RegisterCutTransition();
void RegisterFadeTransition();
}  // namespace sorvi_plugins
