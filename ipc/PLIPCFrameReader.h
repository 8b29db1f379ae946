// Reassembles frames from a byte stream by their header length. Frames may be
// split over several receives or several may arrive in one.
// Thread use: one reader per connection, used by that connection's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "PLIPCFrame.h"

class PLIPCFrameReader {
 public:
  enum class Result { Frame, NeedMore, BadHeader };

  explicit PLIPCFrameReader(size_t max_frame_size = kPLIPCMaxFrameSize);
  PLIPCFrameReader(const PLIPCFrameReader&) = delete;
  PLIPCFrameReader& operator=(const PLIPCFrameReader&) = delete;

  void append(const char* data, size_t size);

  // Takes the next whole frame out of the buffer. A header whose length is
  // below 20 or above the maximum cannot be resynchronised: every buffered
  // byte is discarded, BadHeader is returned and `bad_length` (when given)
  // receives the announced length.
  Result next(PLIPCFrame* frame, uint32_t* bad_length = nullptr);

  size_t buffered() const { return buffer_.size() - offset_; }

 private:
  size_t max_frame_size_;
  std::string buffer_;
  size_t offset_ = 0;
};
