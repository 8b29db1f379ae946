#pragma once

namespace sorvi_plugins {
// Registers every source type of this family with libobs.
void RegisterSourceTypes();
// Releases what the family keeps for the module's lifetime.
void UnloadSourceTypes();
}  // namespace sorvi_plugins
