// One fuzz input through the readers of the live comment replies (816, 817),
// the QR code reply (815) and the summary's count reader.
#pragma once

#include <cstddef>
#include <cstdint>

void LiveReplyFuzzOne(const uint8_t* data, size_t size);
