// Frames of the loopback link between kivo_test_host and kivo_fake_service: a 32-bit big-endian
// length, then five fields (command, channelId, requestId, fansId, bytes), each a 32-bit
// big-endian length and its bytes. Stateless; any thread (one writer per socket at a time).
#pragma once

#include <cstdint>
#include <string>

namespace kivo::testsupport {

struct LinkFrame {
  std::string command;
  std::string channelId;
  std::string requestId;
  std::string fansId;
  std::string bytes;
};

// Largest frame accepted from the other side.
constexpr uint32_t kMaxLinkFrame = 4u * 1024u * 1024u;

bool WriteLinkFrame(int fd, const LinkFrame& frame);
// False at end of stream, on a read error or on a malformed or oversized frame.
bool ReadLinkFrame(int fd, LinkFrame& frame);

}  // namespace kivo::testsupport
