#include "HostFrameParser.h"

namespace hostlink {

namespace {
uint32_t ReadBigEndian32(const std::string& s, size_t at) {
  const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}
}  // namespace

HostFrameParser::HostFrameParser(uint32_t max_payload) : max_payload_(max_payload) {}

void HostFrameParser::Reset() {
  buffer_.clear();
  failed_ = false;
}

bool HostFrameParser::Feed(const char* data, size_t size, std::vector<HostFrame>* out) {
  if (failed_)
    return false;
  buffer_.append(data, size);
  for (;;) {
    if (buffer_.size() < kFrameHeaderSize)
      return true;
    // Only the start of a frame is searched for the magic; when none is
    // found the last byte stays, as it may be the first half of one.
    size_t p = 0;
    const size_t n = buffer_.size();
    while (p < n - 1 && !(static_cast<uint8_t>(buffer_[p]) == kFrameMagic0 &&
                          static_cast<uint8_t>(buffer_[p + 1]) == kFrameMagic1))
      ++p;
    if (p > 0)
      buffer_.erase(0, p);
    if (buffer_.size() < kFrameHeaderSize)
      return true;
    const uint32_t command = ReadBigEndian32(buffer_, 4);
    const uint32_t length = ReadBigEndian32(buffer_, 8);
    if (length > max_payload_) {
      failed_ = true;
      buffer_.clear();
      return false;
    }
    if (buffer_.size() < kFrameHeaderSize + length)
      return true;
    HostFrame frame;
    frame.command = command;
    frame.payload.assign(buffer_, kFrameHeaderSize, length);
    buffer_.erase(0, kFrameHeaderSize + length);
    out->push_back(std::move(frame));
  }
}

}  // namespace hostlink
