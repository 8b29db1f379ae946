/*
 * Encodes and decodes link frames over a stream socket. WriteLinkFrame builds the whole frame in
 * memory and sends it in one loop. ReadLinkFrame reads the length prefix, then the body, then
 * splits the body into the five fields in the order the writer put them.
 */
#include "link_frame.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kivo::testsupport {
namespace {

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE,
    // which would end the process.
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool ReadAll(int fd, char* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    // Zero means the peer closed, and it fails like an error, which is how ReadLinkFrame reports
    // end of stream.
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void PutU32(std::string& out, uint32_t v) {
  const uint32_t be = htonl(v);
  out.append(reinterpret_cast<const char*>(&be), 4);
}

}  // namespace

bool WriteLinkFrame(int fd, const LinkFrame& f) {
  std::string body;
  // This order must match ReadLinkFrame's loop. For example, command "ab" with the other fields
  // empty gives a 22-byte body and a 26-byte frame.
  for (const std::string* field : {&f.command, &f.channelId, &f.requestId, &f.fansId, &f.bytes}) {
    PutU32(body, static_cast<uint32_t>(field->size()));
    body += *field;
  }
  std::string frame;
  PutU32(frame, static_cast<uint32_t>(body.size()));
  frame += body;
  return WriteAll(fd, frame.data(), frame.size());
}

bool ReadLinkFrame(int fd, LinkFrame& f) {
  uint32_t be = 0;
  if (!ReadAll(fd, reinterpret_cast<char*>(&be), 4)) return false;
  const uint32_t length = ntohl(be);
  // The limit is checked before the body is allocated.
  if (length > kMaxLinkFrame) return false;
  std::vector<char> body(length);
  if (length > 0 && !ReadAll(fd, body.data(), length)) return false;
  size_t pos = 0;
  for (std::string* field : {&f.command, &f.channelId, &f.requestId, &f.fansId, &f.bytes}) {
    // Earlier checks keep pos at or below length, so this subtraction cannot wrap. On failure,
    // fields already read stay overwritten in f.
    if (length - pos < 4) return false;
    uint32_t n;
    std::memcpy(&n, body.data() + pos, 4);
    n = ntohl(n);
    pos += 4;
    if (n > length - pos) return false;
    field->assign(body.data() + pos, n);
    pos += n;
  }
  // Bytes left over after the fifth field make the frame malformed.
  return pos == length;
}

}  // namespace kivo::testsupport
