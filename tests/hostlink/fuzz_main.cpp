/*
 * Entry point libFuzzer calls with each input; it passes the input to the shared fuzz body.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HostlinkFuzzOne(data, size);
  return 0;
}
