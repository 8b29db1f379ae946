/*
 * Produces video frames for one sink from two non-camera sources. The first is I420 pictures that
 * the host pushes through sendFakeVideoFramePreprocessed. The second, for a screen capturer, is
 * grabs of the X11 root window taken by ScreenGrabber on a thread of its own. Screen grabs reach
 * OnScreenFrame, which converts BGRA to I420, optionally crops and scales to the desired format,
 * stamps the frame and hands it to deliver. mutex_ guards the formats, sink, clock and time-stamp
 * state shared by the engine's callers and both frame paths; wakeMutex_ and wake_ let Stop cut the
 * screen loop's pause short. Start must come before frames are accepted, and Stop clears the
 * capture format and joins the thread.
 */
#include "kivo_fake_video_capturer.h"

#include "kivo_rtc_log.h"
#include "kivo_thread_name.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <libyuv.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>

namespace kivo {

namespace {

// Packs the first character into the low byte, so the code matches the fourcc's bytes in the order
// written.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 | static_cast<uint32_t>(c) << 16 |
         static_cast<uint32_t>(d) << 24;
}
constexpr uint32_t kI420 = FourCC('I', '4', '2', '0');
constexpr uint32_t kMJPG = FourCC('M', 'J', 'P', 'G');
// 40 ms: the stamp step for a screen frame delivered at native size, equal to the screen thread's
// pause when no desired format is set.
constexpr int64_t kDefaultAdvanceNs = 40000000;

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t SystemNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The X11 root window, grabbed through shared memory when the server offers it.
class ScreenGrabber {
 public:
  ScreenGrabber() {
    // Without a display every grab returns false, and the loop only paces itself.
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    root_ = DefaultRootWindow(display_);
    useShm_ = XShmQueryExtension(display_);
  }
  ~ScreenGrabber() {
    releaseShm();
    if (display_) XCloseDisplay(display_);
  }
  ScreenGrabber(const ScreenGrabber&) = delete;
  ScreenGrabber& operator=(const ScreenGrabber&) = delete;

  // Calls fn(width, height, pixels, stride) with one grab; false without a grab.
  template <typename Fn>
  bool grab(Fn fn) {
    if (!display_) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, root_, &attributes)) return false;
    const int width = attributes.width, height = attributes.height;
    if (width <= 0 || height <= 0) return false;
    if (useShm_) {
      // The shared image is rebuilt when the root window's size changes, because its segment is
      // sized for one width and height.
      if (!shmImage_ || shmImage_->width != width || shmImage_->height != height) setUpShm(attributes, width, height);
      if (shmImage_ && XShmGetImage(display_, root_, shmImage_, 0, 0, AllPlanes)) {
        // A shared image that is not 32 bits per pixel fails this grab without trying the
        // XGetImage path.
        if (shmImage_->bits_per_pixel != 32) return false;
        fn(width, height, reinterpret_cast<const uint8_t*>(shmImage_->data), shmImage_->bytes_per_line);
        return true;
      }
      // A failed shared grab turns shared memory off for the rest of this grabber's life, and the
      // same grab falls through to XGetImage at once.
      useShm_ = false;
      releaseShm();
    }
    XImage* image = XGetImage(display_, root_, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return false;
    const bool ok = image->bits_per_pixel == 32;
    if (ok) fn(width, height, reinterpret_cast<const uint8_t*>(image->data), image->bytes_per_line);
    XDestroyImage(image);
    return ok;
  }

 private:
  void setUpShm(const XWindowAttributes& attributes, int width, int height) {
    releaseShm();
    shmImage_ = XShmCreateImage(display_, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap,
                                nullptr, &shmInfo_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!shmImage_) return;
    shmInfo_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(shmImage_->bytes_per_line) * height, IPC_CREAT | 0600);
    if (shmInfo_.shmid < 0) {
      XDestroyImage(shmImage_);
      shmImage_ = nullptr;
      return;
    }
    shmInfo_.shmaddr = shmImage_->data = static_cast<char*>(shmat(shmInfo_.shmid, nullptr, 0));
    shmInfo_.readOnly = False;
    attached_ = XShmAttach(display_, &shmInfo_);
    // XSync waits until the server has processed the attach. Marking the segment for removal right
    // after that means it disappears once both sides detach.
    XSync(display_, False);
    shmctl(shmInfo_.shmid, IPC_RMID, nullptr);
    if (!attached_) releaseShm();
  }
  void releaseShm() {
    if (!shmImage_) return;
    if (attached_) XShmDetach(display_, &shmInfo_);
    shmdt(shmInfo_.shmaddr);
    // The pointer is cleared before XDestroyImage, which would otherwise free the shared segment
    // as if it were its own memory.
    shmImage_->data = nullptr;
    XDestroyImage(shmImage_);
    shmImage_ = nullptr;
    attached_ = false;
  }

  Display* display_ = nullptr;
  Window root_ = 0;
  bool useShm_ = false;
  bool attached_ = false;
  XImage* shmImage_ = nullptr;
  XShmSegmentInfo shmInfo_{};
};

}  // namespace

// Every advertised format runs at 33333333 ns (30 fps) in I420, and the clock defaults to the
// steady clock.
AVFakeVideoCapturer::AVFakeVideoCapturer(bool screen) : screen_(screen), nowNs_(SteadyNowNs) {
  for (auto size : {std::pair<int, int>{1280, 720}, {640, 480}, {320, 240}, {160, 120}})
    supported_.push_back({size.first, size.second, 33333333, kI420});
}

AVFakeVideoCapturer::~AVFakeVideoCapturer() { Stop(); }

std::vector<uint32_t> AVFakeVideoCapturer::GetPreferredFourccs() const { return {kI420, kMJPG}; }

void AVFakeVideoCapturer::setSink(KivoVideoSink* sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = sink;
}

void AVFakeVideoCapturer::SetDesiredVideoFormat(const KivoCaptureFormat& format) {
  RTC_LOGI("desiredVideoFormat width:%dheight%dfps%lld", format.width, format.height,
           static_cast<long long>(format.interval ? 1000000000LL / format.interval : 0));
  std::lock_guard<std::mutex> lock(mutex_);
  desired_ = format;
}

bool AVFakeVideoCapturer::Start(const KivoCaptureFormat& format) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    captureFormat_ = format;
  }
  // Set before the thread is created, so its first grab is not refused by OnScreenFrame's running_
  // check.
  running_ = true;
  // A thread is started only when none is joinable, so a second Start just replaces the capture
  // format.
  if (screen_ && !thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(wakeMutex_);
      // Reset under wakeMutex_ so that a flag left by an earlier Stop does not end the new thread
      // at its first check.
      stopThread_ = false;
    }
    thread_ = std::thread([this] { screenLoop(); });
  }
  return running_.load();
}

void AVFakeVideoCapturer::Stop() {
  // Cleared first, so host frames and screen grabs still in flight are refused from now on.
  running_ = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    captureFormat_.reset();
  }
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(wakeMutex_);
      // Set under wakeMutex_ before the notify, so a loop about to wait sees it in the predicate
      // instead of missing the wake-up.
      stopThread_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
}

int64_t AVFakeVideoCapturer::ScreenPauseMs(const std::optional<KivoCaptureFormat>& desired) {
  // Worked numbers: no desired format waits 40 ms. Interval 33333333 gives 30 fps and a 33 ms
  // pause. An interval above one second gives 0 fps and 1000 ms. A zero or negative interval means
  // no pause.
  if (!desired) return 40;
  if (desired->interval <= 0) return 0;
  const int64_t fps = 1000000000LL / desired->interval;
  return fps > 0 ? 1000 / fps : 1000;
}

int64_t AVFakeVideoCapturer::nextTimestampNs(int64_t advanceNs) {
  // Screen frames: the counter advances by the pause between grabs.
  const int64_t stamp = nextTimestampNs_;
  nextTimestampNs_ += advanceNs;
  return stamp;
}

void AVFakeVideoCapturer::deliver(const std::shared_ptr<const KivoI420Buffer>& buffer, int64_t timestampNs,
                                  int64_t) {
  KivoVideoFrame frame;
  frame.buffer = buffer;
  // Nanoseconds become microseconds by truncation. Render and NTP times both take the wall clock
  // in milliseconds at delivery.
  frame.timestampUs = timestampNs / 1000;
  frame.renderTimeMs = SystemNowMs();
  frame.ntpTimeMs = frame.renderTimeMs;
  frame.rotation = 0;
  KivoVideoSink* sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The sink is read under the lock but called outside it, so OnFrame never runs while mutex_ is
    // held.
    sink = sink_;
  }
  if (sink) sink->OnFrame(frame);
}

void AVFakeVideoCapturer::sendFakeVideoFramePreprocessed(int32_t width, int32_t height, const uint8_t* y,
                                                         const uint8_t* u, const uint8_t* v) {
  if (!running_.load()) {
    RTC_LOGE("AVFakeVideoCapture sendFakeVideoFramePreprocessed fail m_running=false");
    return;
  }
  if (!y || !u || !v) {
    RTC_LOGE("AVFakeVideoCapture sendFakeVideoFramePreprocessed fail yuv_data empty");
    return;
  }
  if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide) {
    RTC_LOGE("AVFakeVideoCapture sendFakeVideoFramePreprocessed fail size %dx%d", width, height);
    return;
  }
  // Chroma rows are half the width, rounded up: width 641 gives rows of 321 bytes.
  const int32_t chroma = (width + 1) / 2;
  auto buffer = KivoI420Buffer::Copy(width, height, y, width, u, chroma, v, chroma);
  int64_t stamp;
  {
    // Host frames carry their capture time: 1,000,000 ns at the first, then the distance from it.
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t now = nowNs_();
    // The first accepted host frame fixes the origin. A frame 40 ms later is stamped 41,000,000 ns
    // and delivered as 41000 us.
    if (firstCaptureNs_ < 0) firstCaptureNs_ = now;
    stamp = 1000000 + (now - firstCaptureNs_);
  }
  deliver(buffer, stamp, 0);
}

void AVFakeVideoCapturer::OnScreenFrame(int32_t width, int32_t height, const uint8_t* bgra, int32_t stride) {
  std::optional<KivoCaptureFormat> desired;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Grabs are dropped until Start has set a capture format, and whenever running_ is false.
    if (!captureFormat_ || !running_.load()) return;
    desired = desired_;
  }
  if (!bgra || width <= 0 || height <= 0) return;
  // converted_ is reallocated only when the screen size changes and is reused for every other
  // grab.
  if (width != lastWidth_ || height != lastHeight_) {
    RTC_LOGI("desktop_frame width:%dheight%dflast_widthps%dlast_height%d", width, height, lastWidth_, lastHeight_);
    converted_ = std::make_shared<KivoI420Buffer>(width, height);
    lastWidth_ = width;
    lastHeight_ = height;
  }
  libyuv::ARGBToI420(bgra, stride, converted_->mutableY(), converted_->strideY(), converted_->mutableU(),
                     converted_->strideU(), converted_->mutableV(), converted_->strideV(), width, height);
  if (desired && desired->width > 0 && desired->height > 0) {
    if (desired->width != lastScaledWidth_ || desired->height != lastScaledHeight_) {
      RTC_LOGI("adaptedFrame width:%dheight%dflast_widthps%dlast_height%d", desired->width, desired->height,
               lastScaledWidth_, lastScaledHeight_);
      lastScaledWidth_ = desired->width;
      lastScaledHeight_ = desired->height;
    }
    // A new buffer per frame: the one delivered before may still be in a sink's hands.
    scaled_ = std::make_shared<KivoI420Buffer>(desired->width, desired->height);
    // Crops to the desired aspect ratio, centred. Example: a 1920x1080 grab for 640x480 crops to
    // 1440x1080 at x offset 240 and y offset 0, then scales that down to 640x480.
    const int32_t cropWidth = std::min<int32_t>(width, desired->width * height / desired->height);
    const int32_t cropHeight = std::min<int32_t>(height, desired->height * width / desired->width);
    // Offsets are rounded down to even numbers so the chroma planes, read at half the offset,
    // start on the same pixels as luma.
    const int32_t offsetX = ((width - cropWidth) / 2) & ~1;
    const int32_t offsetY = ((height - cropHeight) / 2) & ~1;
    const KivoI420Buffer& src = *converted_;
    libyuv::I420Scale(src.dataY() + offsetY * src.strideY() + offsetX, src.strideY(),
                      src.dataU() + (offsetY / 2) * src.strideU() + offsetX / 2, src.strideU(),
                      src.dataV() + (offsetY / 2) * src.strideV() + offsetX / 2, src.strideV(), cropWidth,
                      cropHeight, scaled_->mutableY(), scaled_->strideY(), scaled_->mutableU(), scaled_->strideU(),
                      scaled_->mutableV(), scaled_->strideV(), desired->width, desired->height,
                      libyuv::kFilterBox);
    int64_t stamp;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Screen stamps advance by the desired interval, not by measured time.
      stamp = nextTimestampNs(desired->interval);
    }
    deliver(scaled_, stamp, desired->interval);
  } else {
    int64_t stamp;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stamp = nextTimestampNs(kDefaultAdvanceNs);
    }
    // A copy is delivered because the next grab overwrites converted_ while the sink may still
    // hold this frame.
    auto copy = std::make_shared<KivoI420Buffer>(*converted_);
    deliver(copy, stamp, kDefaultAdvanceNs);
  }
}

void AVFakeVideoCapturer::screenLoop() {
  KivoSetCurrentThreadName("desktop_capture");
  // The grabber is created and used only on this thread, so its X connection never crosses
  // threads.
  ScreenGrabber grabber;
  for (;;) {
    grabber.grab([this](int w, int h, const uint8_t* pixels, int stride) { OnScreenFrame(w, h, pixels, stride); });
    std::optional<KivoCaptureFormat> desired;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      desired = desired_;
    }
    std::unique_lock<std::mutex> lock(wakeMutex_);
    // stopThread_ is checked both before and after waiting, and the wait predicate also catches a
    // Stop that notified before this thread began to wait.
    if (stopThread_) return;
    const int64_t pause = ScreenPauseMs(desired);
    // A zero pause makes grabs follow each other back to back.
    if (pause > 0) wake_.wait_for(lock, std::chrono::milliseconds(pause), [this] { return stopThread_; });
    if (stopThread_) return;
  }
}

}  // namespace kivo
