// Fuzz target of host notification 12 (the partner's signalling): any input
// is refused or gives a non-empty byte string.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "LinkLivePush.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes;
  const bool ok = linkmic::DecodeLinkLivePush(std::string(reinterpret_cast<const char*>(data), size), &bytes);
  if (ok && bytes.empty()) std::abort();
  if (!ok && !bytes.empty()) std::abort();
  return 0;
}
