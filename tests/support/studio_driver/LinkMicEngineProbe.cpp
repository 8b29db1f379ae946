/*
 * Implements the probe engine: the send methods check and sample each picture and sound chunk and
 * fold them into counters under mutex_, Report logs the totals and the pictures per rendered
 * canvas frame, and Clear resets them. The delegate from sharedEngineWithOption is held weakly and
 * is locked outside mutex_ before createChannel or Fire call it, so a delegate calling back into
 * the probe does not wait on the lock.
 */
#include "LinkMicEngineProbe.h"

#include <pthread.h>

#include <thread>

#include <util/base.h>
#include <obs.h>
#include <util/platform.h>

#include "base/message_loop.h"

namespace {
std::string ThreadName() {
  // The UI thread reads "ui"; any other thread its pthread name, empty when none can be read.
  if (base::IsUIThread()) return "ui";
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

std::string Join(const std::set<std::string>& names) {
  std::string out;
  // Names in the set's sorted order, separated by ";".
  for (const auto& n : names) out += (out.empty() ? "" : ";") + n;
  return out;
}
}  // namespace

bool LinkMicEngineProbe::sendFakeVideoFrame(int32_t width, int32_t height, const uint8_t* const planes[3]) {
  // The centre of each plane of the tightly packed picture.
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  const int y = planes[0][size_t(height / 2) * width + width / 2];
  const int u = planes[1][size_t(ch / 2) * cw + cw / 2];
  const int v = planes[2][size_t(ch / 2) * cw + cw / 2];
  // The last byte of each plane: reading it checks the plane's full size.
  volatile uint8_t tail = planes[0][size_t(width) * height - 1];
  // The second chroma plane's last byte; volatile keeps both reads from being dropped.
  tail = planes[2][size_t(cw) * ch - 1];
  (void)tail;
  // libobs's count of rendered canvas frames: one picture a canvas frame is
  // the canvas rate, however late this thread runs.
  video_t* video = obs_get_video();
  // 0 when no video output runs.
  const uint64_t rendered = video ? video_output_get_total_frames(video) : 0;
  unsigned long long count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    count = ++videoFrames_;
    // Counted from the 10th picture on: the first ones may come in a burst
    // of frames queued while the output started.
    if (count == kRateFromFrame) firstRendered_ = rendered;
    // At Report, lastRendered_ - firstRendered_ is the canvas frames from the 10th picture to the
    // latest.
    lastRendered_ = rendered;
    width_ = width;
    height_ = height;
    y_ = y;
    u_ = u;
    v_ = v;
    videoThreads_.insert(ThreadName());
  }
  // Logs on every 25th picture.
  if (count % 25 == 0) blog(LOG_INFO, "linkmic engine: %llu video frames", count);
  return true;
}

bool LinkMicEngineProbe::sendFakeAudioFrame(const void* data, uint32_t samples, uint32_t bytesPerSample,
                                            uint32_t channels, uint32_t, uint16_t) {
  // Reading the whole chunk checks it lies in the buffer.
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Expects samples times bytesPerSample bytes at data.
  volatile uint8_t last = bytes[size_t(samples) * bytesPerSample - 1];
  (void)last;
  std::lock_guard<std::mutex> lock(mutex_);
  // Chunks of exactly 441 samples and all others are counted apart.
  if (samples == 441)
    audioChunks_++;
  else
    otherChunks_++;
  audioBytes_ += uint64_t(samples) * bytesPerSample;
  audioThreads_.insert(ThreadName());
  // 2 bytes per sample and 2 channels give 2002.
  audioFormats_.insert(bytesPerSample * 1000 + channels);
  return true;
}

unsigned long long LinkMicEngineProbe::VideoFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return videoFrames_;
}

void LinkMicEngineProbe::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  videoFrames_ = 0;
  firstRendered_ = lastRendered_ = 0;
  width_ = height_ = 0;
  y_ = u_ = v_ = -1;
  videoThreads_.clear();
  audioChunks_ = otherChunks_ = audioBytes_ = 0;
  audioThreads_.clear();
  audioFormats_.clear();
}

void LinkMicEngineProbe::Report() {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t canvasFrames = lastRendered_ - firstRendered_;
  const double perCanvasFrame =
      videoFrames_ > kRateFromFrame && canvasFrames > 0 ? double(videoFrames_ - kRateFromFrame) / double(canvasFrames) : 0;
  obs_video_info ovi = {};
  // 0 when libobs gives no video info or a zero denominator.
  const double fps = obs_get_video_info(&ovi) && ovi.fps_den ? double(ovi.fps_num) / ovi.fps_den : 0;
  blog(LOG_INFO,
       "linkmic engine report: video %llu frames %dx%d yuv %d,%d,%d per canvas frame %.2f canvas fps %.1f threads %s",
       videoFrames_, width_, height_, y_, u_, v_, perCanvasFrame, fps, Join(videoThreads_).c_str());
  std::string formats;
  for (uint32_t f : audioFormats_) formats += (formats.empty() ? "" : ";") + std::to_string(f);
  blog(LOG_INFO, "linkmic engine report: audio %llu chunks, %llu others, %llu bytes, formats %s threads %s",
       audioChunks_, otherChunks_, audioBytes_, formats.empty() ? "-" : formats.c_str(), Join(audioThreads_).c_str());
}

bool LinkMicEngineProbe::sharedEngineWithOption(const kivo::KIVOEngineKitOptions& options,
                                                std::weak_ptr<kivo::KivoEngineDelegate> delegate) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = delegate;
  }
  blog(LOG_INFO, "linkmic engine: logon user '%s' external audio %d", options.userId.c_str(),
       options.isExternalAudio ? 1 : 0);
  return true;
}

void LinkMicEngineProbe::destroy() { blog(LOG_INFO, "linkmic engine: destroy"); }

bool LinkMicEngineProbe::createChannel(const std::string& bizId) {
  blog(LOG_INFO, "linkmic engine: createChannel %s on %s", bizId.c_str(), ThreadName().c_str());
  std::shared_ptr<kivo::KivoEngineDelegate> delegate;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate = delegate_.lock();
  }
  // Reported inside the call, before createChannel returns.
  if (delegate) delegate->onCreateChannelSuccess("probe-channel");
  return true;
}

bool LinkMicEngineProbe::joinChannel(const std::string& channelId) {
  blog(LOG_INFO, "linkmic engine: joinChannel %s on %s", channelId.c_str(), ThreadName().c_str());
  return true;
}

bool LinkMicEngineProbe::leaveChannel(const std::string& exten) {
  blog(LOG_INFO, "linkmic engine: leaveChannel '%s' on %s", exten.c_str(), ThreadName().c_str());
  return true;
}

bool LinkMicEngineProbe::Fire(const char* thread, const std::function<void(kivo::KivoEngineDelegate&)>& event) {
  std::shared_ptr<kivo::KivoEngineDelegate> delegate;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate = delegate_.lock();
  }
  if (!delegate) return false;
  const std::string name = thread;
  // The thread uses references to locals, which stay alive because join waits for it.
  std::thread library([&] {
    // Linux thread names hold at most 15 characters, and longer ones are refused, hence the cut.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    event(*delegate);
  });
  library.join();
  return true;
}
