// One fuzz input through the frame parser and the record readers.
#pragma once

#include <cstddef>
#include <cstdint>

void HostlinkFuzzOne(const uint8_t* data, size_t size);
