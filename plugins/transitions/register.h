#pragma once

namespace sorvi_plugins {
// Registers every transition type of this family with libobs.
void RegisterTransitionTypes();
}  // namespace sorvi_plugins
