// Fuzz target: the Video page's resolution text parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ResolutionText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  uint32_t cx = 0, cy = 0;
  if (ParseResolution(text.c_str(), cx, cy)) {
    uint32_t cx2 = 0, cy2 = 0;
    // What parses prints back to a text that parses to the same size.
    if (!ParseResolution(ResolutionText(cx, cy).c_str(), cx2, cy2) || cx2 != cx || cy2 != cy) __builtin_trap();
  }
  ScanResolutionPrefix(text.c_str(), cx, cy);
  return 0;
}
