/*
 * Builds one host frame. Example: command 1 with "hi" gives 06 86 00 00, 00 00 00 01, 00 00 00 02,
 * then 'h' 'i', for 14 bytes.
 */
#include "HostFrame.h"

#include <cstring>

namespace hostlink {

namespace {
void PutBigEndian32(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>((v >> 24) & 0xff));
  out->push_back(static_cast<char>((v >> 16) & 0xff));
  out->push_back(static_cast<char>((v >> 8) & 0xff));
  out->push_back(static_cast<char>(v & 0xff));
}
}  // namespace

std::string EncodeHostFrame(uint32_t command, const std::string& text) {
  // strlen stops at the first NUL, so bytes after it are never sent.
  const size_t length = std::strlen(text.c_str());
  std::string frame;
  frame.reserve(kFrameHeaderSize + length);
  frame.push_back(static_cast<char>(kFrameMagic0));
  frame.push_back(static_cast<char>(kFrameMagic1));
  frame.push_back('\0');
  frame.push_back('\0');
  PutBigEndian32(&frame, command);
  PutBigEndian32(&frame, static_cast<uint32_t>(length));
  frame.append(text.data(), length);
  return frame;
}

}  // namespace hostlink
