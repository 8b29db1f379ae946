/*
 * Captures frames from a V4L2 device through memory-mapped streaming and passes each frame to a
 * callback. List finds /dev/video* nodes that can both capture and stream. Start opens the device
 * and uses SetFormat to negotiate a format and size. It then maps and queues the driver buffers,
 * turns streaming on and runs Run on its own thread. Run dequeues a filled buffer, hands raw
 * YUYV/NV12 planes or MJPEG-decoded pictures to the callback, and requeues the buffer. The
 * destructor sets stop_ and joins the thread before calling Close, so the mappings stay valid for
 * as long as Run uses them.
 */
#include "sources/v4l2_camera.h"

#include <obs-module.h>
#include <util/platform.h>
#include <util/threading.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sorvi_plugins {
namespace {

// Repeats the ioctl while a signal interrupts it (EINTR), so callers see only real failures, or
// EAGAIN from a non-blocking descriptor.
int Xioctl(int fd, unsigned long req, void* arg) {
  int r;
  do r = ioctl(fd, req, arg);
  while (r == -1 && errno == EINTR);
  return r;
}

}  // namespace

std::vector<V4l2Device> V4l2Camera::List() {
  std::vector<V4l2Device> out;
  DIR* dir = opendir("/dev");
  if (!dir) return out;
  std::vector<std::string> paths;
  // Keeps each entry whose name starts with "video". The sort below gives string order, so
  // /dev/video10 comes before /dev/video2.
  while (dirent* e = readdir(dir))
    if (std::strncmp(e->d_name, "video", 5) == 0) paths.push_back(std::string("/dev/") + e->d_name);
  closedir(dir);
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    // Opened non-blocking, as Start does. A node that cannot be opened is skipped without a
    // warning.
    const int fd = open(p.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) continue;
    v4l2_capability cap = {};
    if (Xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
      // When the driver reports per-node device_caps, those describe this node; otherwise the
      // capabilities of the whole device are used.
      const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
      if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING))
        out.push_back({p, reinterpret_cast<const char*>(cap.card)});
    }
    close(fd);
  }
  return out;
}

V4l2Camera::V4l2Camera(std::string path, uint32_t width, uint32_t height, Callback callback)
    : path_(std::move(path)), width_(width), height_(height), callback_(std::move(callback)) {}

V4l2Camera::~V4l2Camera() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  Close();
}

bool V4l2Camera::Start() {
  fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK);
  if (fd_ < 0) {
    blog(LOG_WARNING, "[av_capture_input] cannot open camera '%s': %s", path_.c_str(), strerror(errno));
    return false;
  }
  // The request is saved here because SetFormat overwrites width_/height_ with the size the driver
  // actually granted.
  const uint32_t want_w = width_, want_h = height_;
  // Raw formats are tried first, YUYV and then NV12. If the driver substitutes another fourcc,
  // that counts as a refusal.
  bool ok = SetFormat(V4L2_PIX_FMT_YUYV) || SetFormat(V4L2_PIX_FMT_NV12);
  // MJPEG is tried only when a size was requested and no raw format was accepted, or the raw
  // format came back at another size. For example, asking for 1920x1080 and getting YUYV 640x480
  // leads here.
  if (want_w && want_h && (!ok || width_ != want_w || height_ != want_h)) {
    // Many USB cameras offer their larger sizes only as Motion-JPEG.
    const uint32_t raw_fmt = ok ? pixfmt_ : 0;
    // The raw attempt overwrote width_/height_, so the request is restored before asking for
    // MJPEG.
    width_ = want_w;
    height_ = want_h;
    if (SetFormat(V4L2_PIX_FMT_MJPEG) && width_ == want_w && height_ == want_h) {
      ok = true;
    } else if (raw_fmt) {
      // MJPEG failed or gave another size. The accepted raw format is negotiated again at the
      // wanted size, and whatever size the driver grants is kept.
      width_ = want_w;
      height_ = want_h;
      ok = SetFormat(raw_fmt);
    } else {
      // No raw format worked, so MJPEG is kept if the driver accepted it, even at a different
      // size.
      ok = pixfmt_ == V4L2_PIX_FMT_MJPEG;
    }
  }
  if (!ok) {
    blog(LOG_WARNING, "[av_capture_input] camera '%s' offers neither YUYV, NV12 nor MJPEG", path_.c_str());
    Close();
    return false;
  }

  v4l2_requestbuffers req = {};
  // Four buffers are requested. The driver may grant another count, and fewer than two is treated
  // as failure.
  req.count = 4;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (Xioctl(fd_, VIDIOC_REQBUFS, &req) < 0 || req.count < 2) {
    Close();
    return false;
  }
  for (uint32_t i = 0; i < req.count; ++i) {
    v4l2_buffer buf = {};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (Xioctl(fd_, VIDIOC_QUERYBUF, &buf) < 0) {
      Close();
      return false;
    }
    // Each buffer is mapped at the offset the driver reports and then queued for filling. The
    // position of a buffer in buffers_ equals its driver index, which Run uses to find the
    // mapping.
    void* p = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
    if (p == MAP_FAILED) {
      Close();
      return false;
    }
    buffers_.emplace_back(p, buf.length);
    Xioctl(fd_, VIDIOC_QBUF, &buf);
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(fd_, VIDIOC_STREAMON, &type) < 0) {
    blog(LOG_WARNING, "[av_capture_input] camera '%s' does not start streaming", path_.c_str());
    Close();
    return false;
  }
  // The thread starts only once every buffer is mapped and streaming is on. Run reads fd_ and
  // buffers_ without a lock.
  thread_ = std::thread([this] { Run(); });
  return true;
}

// Reads the current format, replaces the size only when one was requested, and asks for the
// fourcc. The driver may adjust the size, so the granted width, height and stride are stored back.
bool V4l2Camera::SetFormat(uint32_t fourcc) {
  v4l2_format fmt = {};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(fd_, VIDIOC_G_FMT, &fmt) < 0) return false;
  if (width_ && height_) {
    fmt.fmt.pix.width = width_;
    fmt.fmt.pix.height = height_;
  }
  fmt.fmt.pix.pixelformat = fourcc;
  fmt.fmt.pix.field = V4L2_FIELD_ANY;
  if (Xioctl(fd_, VIDIOC_S_FMT, &fmt) < 0 || fmt.fmt.pix.pixelformat != fourcc) return false;
  pixfmt_ = fourcc;
  width_ = fmt.fmt.pix.width;
  height_ = fmt.fmt.pix.height;
  // Stride used when the driver reports no bytesperline. YUYV takes 2 bytes per pixel (640 wide
  // gives 1280); the other formats use the width.
  const uint32_t natural = fourcc == V4L2_PIX_FMT_YUYV ? width_ * 2 : width_;
  stride_ = fmt.fmt.pix.bytesperline ? fmt.fmt.pix.bytesperline : natural;
  return true;
}

void V4l2Camera::Run() {
  os_set_thread_name("sorvi-v4l2");
  while (!stop_) {
    pollfd pfd = {fd_, POLLIN, 0};
    // Waits at most 100 ms, so stop_ is checked about ten times a second even when no frames
    // arrive.
    const int r = poll(&pfd, 1, 100);
    if (r <= 0) continue;
    v4l2_buffer buf = {};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(fd_, VIDIOC_DQBUF, &buf) < 0) {
      // EAGAIN means no buffer is ready yet. Any other error ends the thread, and no further
      // frames are delivered.
      if (errno == EAGAIN) continue;
      blog(LOG_WARNING, "[av_capture_input] camera '%s' stopped delivering: %s", path_.c_str(), strerror(errno));
      break;
    }
    const uint64_t ts = os_gettime_ns();
    auto* base = static_cast<uint8_t*>(buffers_[buf.index].first);
    // bytesused is clamped to the mapped length so that reads stay inside the mapping.
    const size_t used = std::min<size_t>(buf.bytesused, buffers_[buf.index].second);
    if (pixfmt_ == V4L2_PIX_FMT_MJPEG) {
      mjpeg_.Decode(base, used, [&](const DecodedPicture& pic) {
        callback_(pic.planes, pic.linesizes, pic.width, pic.height, pic.format, pic.full_range, ts);
      });
    } else if (used >= size_t(stride_) * height_ * (pixfmt_ == V4L2_PIX_FMT_NV12 ? 3 : 2) / 2) {
      // A raw frame is passed on only when it is complete. NV12 needs stride*height*3/2 bytes
      // (640x480 with stride 640 needs 460800); YUYV needs stride*height. The second plane begins
      // right after the first.
      uint8_t* planes[2] = {base, base + size_t(stride_) * height_};
      const uint32_t lines[2] = {stride_, stride_};
      callback_(planes, lines, width_, height_,
                pixfmt_ == V4L2_PIX_FMT_YUYV ? int(VIDEO_FORMAT_YUY2) : int(VIDEO_FORMAT_NV12), false, ts);
    }
    // Requeues the buffer. The planes handed to the callback point into this buffer, so they are
    // reused from here on.
    Xioctl(fd_, VIDIOC_QBUF, &buf);
  }
}

// Stops streaming, unmaps the buffers and closes the descriptor. It is used on each failure path
// in Start and by the destructor. Every step checks fd_ or walks buffers_, so it also works on a
// camera that is only partly set up.
void V4l2Camera::Close() {
  if (fd_ >= 0) {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    Xioctl(fd_, VIDIOC_STREAMOFF, &type);
  }
  for (auto& b : buffers_) munmap(b.first, b.second);
  buffers_.clear();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace sorvi_plugins
