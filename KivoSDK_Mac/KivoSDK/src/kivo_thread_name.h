// Names the calling thread. Any thread, for itself only.
#pragma once

#include <string>

namespace kivo {

// Linux limits thread names to 15 bytes: longer names are cut to their first 15.
std::string KivoThreadNameFor(const std::string& name);
void KivoSetCurrentThreadName(const std::string& name);

}  // namespace kivo
