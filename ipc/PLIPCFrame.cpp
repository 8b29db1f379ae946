/*
 * Holds the log-name table for message types, the byte-order helpers and the encoder for the
 * 20-byte frame header.
 */
#include "PLIPCFrame.h"

#include "PLIPCMessageType.h"

const char* const PLIPCMessageNames[kPLIPCMessageTypeCount] = {
    "PLIPCMessagePING",      "PLIPCMessagePONG",         "PLIPCMessageOpenAndWatchFile",
    "PLIPCMessageRestoreFiles", "PLIPCMessageUploadFile", "PLIPCMessageUnLockFile",
    "PLIPCMessageQueryPB",   "PLIPCMessageAnswerPB",     "PLIPCMessageDefault",
};

// Types come straight from the wire, so out-of-range values map to "Unknown" instead of indexing
// past the table.
const char* PLIPCMessageName(uint32_t type) {
  return type < kPLIPCMessageTypeCount ? PLIPCMessageNames[type] : "Unknown";
}

// Builds the value by shifting bytes, so the result does not depend on host byte order or
// alignment.
uint32_t PLIPCReadLE32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PLIPCWriteLE32(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

std::string PLIPCEncodeFrame(uint32_t type, const char* payload, size_t size) {
  std::string frame(kPLIPCHeaderSize + size, '\0');
  auto* head = reinterpret_cast<unsigned char*>(&frame[0]);
  PLIPCWriteLE32(head, type);
  // The length field counts the header too: a 5-byte payload gives 25.
  PLIPCWriteLE32(head + 4, uint32_t(kPLIPCHeaderSize + size));
  PLIPCWriteLE32(head + 8, kPLIPCHeaderVersion);
  PLIPCWriteLE32(head + 12, kPLIPCHeaderMagic);
  PLIPCWriteLE32(head + 16, 0);
  // Skipped for an empty payload, so a null payload pointer with size 0 is never passed to
  // replace.
  if (size) frame.replace(kPLIPCHeaderSize, size, payload, size);
  return frame;
}
