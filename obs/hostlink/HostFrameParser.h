// Cuts a received byte stream into host frames. Owned and called by one
// thread at a time (the link's receive thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "HostFrame.h"

namespace hostlink {

class HostFrameParser {
 public:
  explicit HostFrameParser(uint32_t max_payload = kMaxFramePayload);
  HostFrameParser(const HostFrameParser&) = delete;
  HostFrameParser& operator=(const HostFrameParser&) = delete;

  // Appends `size` bytes and moves every complete frame to `out`, in order.
  // Bytes before a magic are skipped. Returns false when a header announces a
  // payload above the limit; the parser then stays failed and takes nothing more.
  bool Feed(const char* data, size_t size, std::vector<HostFrame>* out);

  bool failed() const { return failed_; }
  size_t buffered() const { return buffer_.size(); }
  void Reset();

 private:
  std::string buffer_;
  uint32_t max_payload_;
  bool failed_ = false;
};

}  // namespace hostlink
