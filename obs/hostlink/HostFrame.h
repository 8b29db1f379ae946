// Wire form of one host-link message: a 12-byte header (magic 06 86, two
// reserved bytes, command and payload length in network order) followed by
// the payload bytes. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hostlink {

constexpr uint8_t kFrameMagic0 = 0x06;
constexpr uint8_t kFrameMagic1 = 0x86;
constexpr size_t kFrameHeaderSize = 12;
// Largest payload we accept from the host; a bigger length field means the
// stream is not ours (or is corrupt) and ends the channel.
constexpr uint32_t kMaxFramePayload = 16u * 1024u * 1024u;

struct HostFrame {
  uint32_t command = 0;
  std::string payload;
};

// Builds the frame for `command` with the bytes of `text` up to its first
// NUL byte.
std::string EncodeHostFrame(uint32_t command, const std::string& text);

}  // namespace hostlink
