#pragma once

namespace sorvi_plugins {
// Registers every output type of this family with libobs.
void RegisterOutputTypes();
// Releases what the family keeps for the module's lifetime.
void UnloadOutputTypes();
}  // namespace sorvi_plugins
