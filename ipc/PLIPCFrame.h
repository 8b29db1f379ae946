// Wire format of the helper messenger: a 20-byte little-endian header
// (type, frame length, 1, 0x12345678, 0) followed by a UTF-8 JSON payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kPLIPCHeaderSize = 20;
constexpr uint32_t kPLIPCHeaderVersion = 1;
constexpr uint32_t kPLIPCHeaderMagic = 0x12345678;
// Largest frame the reader reassembles; a header announcing more is treated
// as a broken stream.
constexpr size_t kPLIPCMaxFrameSize = 4 * 1024 * 1024;

struct PLIPCFrame {
  uint32_t type = 0;
  std::string payload;
};

// Header plus payload, ready for one send call.
std::string PLIPCEncodeFrame(uint32_t type, const char* payload, size_t size);
inline std::string PLIPCEncodeFrame(uint32_t type, const std::string& payload) {
  return PLIPCEncodeFrame(type, payload.data(), payload.size());
}

uint32_t PLIPCReadLE32(const unsigned char* p);
void PLIPCWriteLE32(unsigned char* p, uint32_t v);
