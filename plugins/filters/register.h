#pragma once

namespace sorvi_plugins {
// Registers every filter type of this family with libobs.
void RegisterFilterTypes();
}  // namespace sorvi_plugins
