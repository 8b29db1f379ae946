/*
 * Implements the recording render view: each IConfRenderView call appends a name to calls_ through
 * Add, which also notes the calling thread and wakes every waiter. onFrame first stores a
 * RecordedFrame in frames_ and only then adds "frame". All waits run on cv_ under mu_, so a
 * predicate over frames_ is rechecked whenever any call is recorded.
 */
#include "recording_render_view.h"

// Packs the four bytes of pixel (x, y) of a tightly packed 4-byte-per-pixel picture, first byte
// highest; for width 10, pixel (5, 5) starts at byte (5 * 10 + 5) * 4 = 220.
uint32_t PixelAt(const uint8_t* data, int width, int x, int y) {
  const uint8_t* p = data + (static_cast<size_t>(y) * width + x) * 4;
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void RecordingRenderView::Add(const std::string& call) {
  std::lock_guard<std::mutex> lock(mu_);
  calls_.push_back(call);
  last_thread_ = std::this_thread::get_id();
  cv_.notify_all();
}

void RecordingRenderView::onFrame(const uint8_t* data, int width, int height) {
  in_frame_ = true;
  RecordedFrame f;
  f.width = width;
  f.height = height;
  f.at = std::chrono::steady_clock::now();
  // A picture with no data, or 8 pixels or fewer on a side, is recorded with zero pixels and
  // complete false.
  if (data && width > 8 && height > 8) {
    // Touch the first and the last byte as a copying view would.
    volatile uint8_t first = data[0];
    // The last byte of a width x height x 4 buffer, so the read reaches the end the given size
    // implies.
    volatile uint8_t last = data[static_cast<size_t>(width) * height * 4 - 1];
    (void)first;
    (void)last;
    f.centre = PixelAt(data, width, width / 2, height / 2);
    f.left = PixelAt(data, width, 0, height / 2);
    // The low byte of the top-right pixel.
    f.counter = static_cast<uint8_t>(PixelAt(data, width, width - 1, 0) & 0xFF);
    f.complete = true;
  }
  // Read once, so a SetFrameHold during this frame does not change this frame's wait.
  const int hold = hold_ms_;
  if (hold > 0) std::this_thread::sleep_for(std::chrono::milliseconds(hold));
  {
    std::lock_guard<std::mutex> lock(mu_);
    frames_.push_back(f);
  }
  in_frame_ = false;
  // Added after the frame is stored, so the notification in Add lets a frame predicate see it.
  Add("frame");
}

void RecordingRenderView::initContext() { Add("initContext"); }
void RecordingRenderView::clear() { Add("clear"); }
void RecordingRenderView::setMirrorEnabled(bool enabled) { Add(enabled ? "mirror:1" : "mirror:0"); }
void RecordingRenderView::resetRenderContent() { Add("reset"); }

std::vector<std::string> RecordingRenderView::Calls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

std::vector<RecordedFrame> RecordingRenderView::Frames() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_;
}

size_t RecordingRenderView::FrameCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_.size();
}

size_t RecordingRenderView::CountOf(const std::string& call) const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t n = 0;
  for (const auto& c : calls_) n += c == call;
  return n;
}

bool RecordingRenderView::WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                                  int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return done(calls_); });
}

bool RecordingRenderView::WaitForFrames(size_t n, int timeout_ms) const {
  // The predicate ignores calls_ and tests frames_ under the lock WaitFor holds; each frame is
  // stored before its "frame" call notifies.
  return WaitFor(
      [&](const std::vector<std::string>&) {
        return frames_.size() >= n;
      },
      timeout_ms);
}

std::thread::id RecordingRenderView::LastThread() const {
  std::lock_guard<std::mutex> lock(mu_);
  return last_thread_;
}

bool RecordingRenderView::WaitForFrameWhere(const std::function<bool(const RecordedFrame&)>& match,
                                            int timeout_ms) const {
  return WaitFor(
      [&](const std::vector<std::string>&) {
        for (const auto& f : frames_)
          if (match(f)) return true;
        return false;
      },
      timeout_ms);
}
