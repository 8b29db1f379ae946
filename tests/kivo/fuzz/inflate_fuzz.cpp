// Inflating arbitrary bytes must end with a result or none, never a crash or a hang.
#include "mf_zlib_utils.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto out = kivo::MFZLibUtils::dataUseZLibDecompressWithData(data, size, 1u << 20);
  if (out && out->size() > (1u << 20)) __builtin_trap();
  return 0;
}
