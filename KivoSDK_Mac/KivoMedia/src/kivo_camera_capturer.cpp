/*
 * Captures camera pictures from V4L2 devices through a GStreamer pipeline that converts them to
 * I420 and hands them to an appsink. OnNewSample copies each mapped sample into a KivoPixelBuffer
 * and passes it to onSample, which gives it to the frame callback or, without one, straight to
 * pushFrame. pushFrame converts NV12 or I420 input to an I420 buffer, centre-crops and scales it
 * to the size from setFormat, and stamps it with the steady clock before the sink gets it. mutex_
 * guards the device, pipeline, callback, sink and format; the callback and sink are called after
 * the lock is released.
 */
#include "kivo_camera_capturer.h"

#include "kivo_log.h"

#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <libyuv.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <cstring>

namespace kivo {

namespace {

// Opens the node only to query its capabilities; a node that cannot be opened or queried counts as
// no capture device.
bool IsCaptureDevice(const std::string& path, std::string* busInfo) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_capability cap{};
  const bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
  ::close(fd);
  if (!ok) return false;
  // When the driver reports per-node capabilities, those describe this node; otherwise the
  // whole-device field is used.
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (busInfo) *busInfo = reinterpret_cast<const char*>(cap.bus_info);
  return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

// Runs on the pipeline's streaming thread with data being the capturer; it always returns OK, so
// one unreadable sample does not stop the pipeline.
GstFlowReturn OnNewSample(GstAppSink* sink, gpointer data) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_OK;
  GstCaps* caps = gst_sample_get_caps(sample);
  GstVideoInfo info;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (caps && gst_video_info_from_caps(&info, caps) && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    const int width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
    // Samples smaller than the size the caps describe are skipped.
    if (width > 0 && height > 0 && map.size >= GST_VIDEO_INFO_SIZE(&info)) {
      auto frame = std::make_shared<KivoPixelBuffer>();
      frame->format = KivoPixelFormat::kI420;
      frame->width = width;
      frame->height = height;
      for (int plane = 0; plane < 3; ++plane) {
        const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, plane);
        // Chroma planes hold half the rows, rounded up: a height of 481 gives 241 rows.
        const int rows = plane == 0 ? height : (height + 1) / 2;
        const uint8_t* start = map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, plane);
        // Each plane is copied as stride times rows bytes, so the KivoPixelBuffer owns its data
        // after the GStreamer buffer is unmapped.
        frame->planes.emplace_back(start, start + static_cast<size_t>(stride) * rows);
        frame->strides.push_back(stride);
      }
      static_cast<KivoCameraCapturer*>(data)->onSample(frame);
    }
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

}  // namespace

std::vector<std::string> KivoCameraCapturer::DevicePaths() {
  std::vector<std::string> paths;
  DIR* dir = opendir("/dev");
  if (!dir) return paths;
  while (dirent* entry = readdir(dir)) {
    // Only entries whose names begin with "video" are probed.
    if (std::strncmp(entry->d_name, "video", 5) != 0) continue;
    const std::string path = std::string("/dev/") + entry->d_name;
    if (IsCaptureDevice(path, nullptr)) paths.push_back(path);
  }
  closedir(dir);
  // Plain string order, so "/dev/video10" sorts before "/dev/video2".
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string KivoCameraCapturer::ResolveDevice(const std::string& deviceId) {
  const std::vector<std::string> paths = DevicePaths();
  if (deviceId.empty()) return paths.empty() ? "" : paths.front();
  for (const std::string& path : paths) {
    std::string bus;
    // The path comparison short-circuits; only when it fails is the node reopened to read its bus
    // info.
    if (path == deviceId || (IsCaptureDevice(path, &bus) && bus == deviceId)) return path;
  }
  return "";
}

KivoCameraCapturer::KivoCameraCapturer(std::string devicePath) : device_(std::move(devicePath)) {}

KivoCameraCapturer::~KivoCameraCapturer() { stop(); }

void KivoCameraCapturer::setFrameCallback(FrameCallback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = std::move(callback);
}

void KivoCameraCapturer::setSink(KivoVideoSink* sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = sink;
}

void KivoCameraCapturer::setFormat(int32_t width, int32_t height, int32_t fps) {
  std::lock_guard<std::mutex> lock(mutex_);
  width_ = width;
  height_ = height;
  fps_ = fps;
}

bool KivoCameraCapturer::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Starting a running capturer does nothing and succeeds.
  if (pipeline_) return true;
  if (device_.empty()) return false;
  // The appsink keeps at most two samples and drops older ones when full, and sync=false hands
  // them over without waiting on the pipeline clock, so a slow consumer loses frames rather than
  // building up latency.
  const std::string description = "v4l2src device=" + device_ +
                                  " ! videoconvert ! video/x-raw,format=I420 ! appsink name=sink sync=false "
                                  "max-buffers=2 drop=true";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (!pipeline) {
    KLOGE("KivoCameraCapturer %s does not open: %s", device_.c_str(), error ? error->message : "");
    if (error) g_error_free(error);
    return false;
  }
  // gst_parse_launch can return a pipeline and also set a non-fatal error; the error is freed and
  // the pipeline is used.
  if (error) g_error_free(error);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = OnNewSample;
  // Callbacks are installed before the pipeline plays, so the first sample reaches OnNewSample.
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
  // gst_bin_get_by_name returns a new reference, released here; the pipeline keeps its own.
  gst_object_unref(sink);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    KLOGE("KivoCameraCapturer %s does not start", device_.c_str());
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return false;
  }
  pipeline_ = pipeline;
  return true;
}

void KivoCameraCapturer::stop() {
  GstElement* pipeline;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The pipeline is taken out under the lock and torn down outside it, because going to NULL
    // waits for the streaming thread, which may itself be waiting for mutex_ in onSample.
    pipeline = pipeline_;
    pipeline_ = nullptr;
  }
  if (!pipeline) return;
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

bool KivoCameraCapturer::switchDevice() {
  const std::vector<std::string> paths = DevicePaths();
  if (paths.size() < 2) return false;
  auto it = std::find(paths.begin(), paths.end(), device_);
  // The next device in path order, wrapping to the first: with /dev/video0 and /dev/video2 and the
  // current /dev/video2, the next is /dev/video0. A current device missing from the list also goes
  // to the first.
  const std::string next = (it == paths.end() || it + 1 == paths.end()) ? paths.front() : *(it + 1);
  if (next == device_) return false;
  bool running;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running = pipeline_ != nullptr;
  }
  stop();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    device_ = next;
  }
  // A stopped capturer only changes its device and reports success; a running one is restarted on
  // the new device.
  return !running || start();
}

void KivoCameraCapturer::onSample(const KivoPixelBufferRef& frame) {
  FrameCallback callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The callback is copied under the lock and called after it, so it can call pushFrame or
    // setFrameCallback without deadlocking.
    callback = callback_;
  }
  if (callback) {
    callback(frame, 0);
  } else {
    pushFrame(frame, 0);
  }
}

void KivoCameraCapturer::pushFrame(const KivoPixelBufferRef& frame, int32_t rotation) {
  if (!frame || frame->width <= 0 || frame->height <= 0) return;
  std::shared_ptr<KivoI420Buffer> picture;
  const int w = frame->width, h = frame->height;
  // NV12 needs two planes and I420 three; any other format or a short plane list drops the frame.
  if (frame->format == KivoPixelFormat::kNV12 && frame->planes.size() >= 2 && frame->strides.size() >= 2) {
    picture = std::make_shared<KivoI420Buffer>(w, h);
    libyuv::NV12ToI420(frame->planes[0].data(), frame->strides[0], frame->planes[1].data(), frame->strides[1],
                       picture->mutableY(), picture->strideY(), picture->mutableU(), picture->strideU(),
                       picture->mutableV(), picture->strideV(), w, h);
  } else if (frame->format == KivoPixelFormat::kI420 && frame->planes.size() >= 3 && frame->strides.size() >= 3) {
    picture = KivoI420Buffer::Copy(w, h, frame->planes[0].data(), frame->strides[0], frame->planes[1].data(),
                                   frame->strides[1], frame->planes[2].data(), frame->strides[2]);
  } else {
    return;
  }
  int32_t tw, th;
  KivoVideoSink* sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tw = width_;
    th = height_;
    sink = sink_;
  }
  // Scaling happens only when a target is set (width and height above 0) and differs from the
  // picture.
  if (tw > 0 && th > 0 && (tw != w || th != h)) {
    auto scaled = std::make_shared<KivoI420Buffer>(tw, th);
    // The largest centre region with the target's aspect ratio. Example: 1280x720 to 640x480 gives
    // cw = min(1280, 640*720/480 = 960) = 960 and ch = min(720, 480*1280/640 = 1280) = 720, so a
    // 960x720 region is cut from x = 160.
    const int cw = std::min(w, tw * h / th), ch = std::min(h, th * w / tw);
    // Offsets are rounded down to even numbers so that halving them lands on the matching chroma
    // sample.
    const int ox = ((w - cw) / 2) & ~1, oy = ((h - ch) / 2) & ~1;
    libyuv::I420Scale(picture->dataY() + oy * picture->strideY() + ox, picture->strideY(),
                      picture->dataU() + (oy / 2) * picture->strideU() + ox / 2, picture->strideU(),
                      picture->dataV() + (oy / 2) * picture->strideV() + ox / 2, picture->strideV(), cw, ch,
                      scaled->mutableY(), scaled->strideY(), scaled->mutableU(), scaled->strideU(),
                      scaled->mutableV(), scaled->strideV(), tw, th, libyuv::kFilterBox);
    picture = scaled;
  }
  KivoVideoFrame out;
  out.buffer = picture;
  // One steady-clock reading in milliseconds feeds all three timestamps; timestampUs is the same
  // instant in microseconds.
  const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
  out.timestampUs = nowMs * 1000;
  out.renderTimeMs = nowMs;
  out.ntpTimeMs = nowMs;
  out.rotation = rotation;
  // The sink read under the lock is called after the lock is released.
  if (sink) sink->OnFrame(out);
}

}  // namespace kivo
