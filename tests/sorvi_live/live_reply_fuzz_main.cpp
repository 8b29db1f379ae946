/*
 * libFuzzer entry point that passes every input to the shared reply checks.
 */
#include <cstddef>
#include <cstdint>

#include "live_reply_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LiveReplyFuzzOne(data, size);
  return 0;
}
