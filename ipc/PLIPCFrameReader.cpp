/*
 * Keeps received bytes in buffer_, with offset_ marking where the next unread frame starts. append
 * compacts and extends the buffer, and next parses frames from offset_.
 */
#include "PLIPCFrameReader.h"

PLIPCFrameReader::PLIPCFrameReader(size_t max_frame_size) : max_frame_size_(max_frame_size) {}

void PLIPCFrameReader::append(const char* data, size_t size) {
  // A fully consumed buffer is simply emptied. Otherwise the consumed prefix is erased only when
  // it is over 64 KiB and more than half the buffer, which keeps copying rare.
  if (offset_ > 0 && offset_ == buffer_.size()) {
    buffer_.clear();
    offset_ = 0;
  } else if (offset_ > 64 * 1024 && offset_ > buffer_.size() / 2) {
    buffer_.erase(0, offset_);
    offset_ = 0;
  }
  buffer_.append(data, size);
}

PLIPCFrameReader::Result PLIPCFrameReader::next(PLIPCFrame* frame, uint32_t* bad_length) {
  const size_t available = buffer_.size() - offset_;
  // Eight bytes are enough to read the length at offset 4; the type at offset 0 is read only once
  // the whole frame is present.
  if (available < 8) return Result::NeedMore;
  const auto* head = reinterpret_cast<const unsigned char*>(buffer_.data() + offset_);
  const uint32_t length = PLIPCReadLE32(head + 4);
  if (length < kPLIPCHeaderSize || length > max_frame_size_) {
    if (bad_length) *bad_length = length;
    buffer_.clear();
    offset_ = 0;
    return Result::BadHeader;
  }
  // A length of exactly 20 is a whole frame with an empty payload.
  if (available < length) return Result::NeedMore;
  frame->type = PLIPCReadLE32(head);
  frame->payload.assign(buffer_, offset_ + kPLIPCHeaderSize, length - kPLIPCHeaderSize);
  offset_ += length;
  return Result::Frame;
}
