// Fuzz entry: the conference library's script and event parser (its input
// comes from the file QUOREL_STANDIN_SCRIPT names).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  quorel::Script script;
  std::string error;
  // A refused text always says why.
  if (quorel::ParseScript(text, &script, &error)) {
    for (const auto& m : script.members) (void)m.level.Current();
  } else if (error.empty()) {
    std::abort();
  }
  quorel::Event event;
  error.clear();
  if (!quorel::ParseEventText(text, &event, &error) && error.empty()) std::abort();
  return 0;
}
