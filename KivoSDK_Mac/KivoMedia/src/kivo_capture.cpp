/*
 * Builds and drives one local video source chosen by capture type: a camera capturer for type 0,
 * an AVFakeVideoCapturer for types 1 and 2, and nothing for other types. Camera pictures come back
 * through the camera's frame callback into onLocalVideoFrameCaptured and go on to the observer.
 * Frames the host pushes reach the camera's pushFrame or the fake capturer. start and stop attach
 * and detach the sink on whichever capturer exists.
 */
#include "kivo_capture.h"

#include "kivo_log.h"

namespace kivo {

KivoCaptureFormat KivoCapture::DesiredFormat(int32_t width, int32_t height, int32_t fps) {
  KivoCaptureFormat format;
  format.width = width;
  format.height = height;
  // Interval in nanoseconds: 30 fps gives 1000000000 / 30 = 33333333.
  format.interval = fps > 0 ? 1000000000LL / fps : 100000;
  // The four characters are packed low byte first.
  format.fourcc = static_cast<uint32_t>('I') | static_cast<uint32_t>('4') << 8 | static_cast<uint32_t>('2') << 16 |
                  static_cast<uint32_t>('0') << 24;
  return format;
}

int32_t KivoCapture::NormalizeRotation(int32_t rotation) {
  return (rotation == 90 || rotation == 180 || rotation == 270) ? rotation : 0;
}

KivoCapture::KivoCapture(int32_t width, int32_t height, int32_t fps, int32_t captureType,
                         const std::string& cameraDeviceId)
    : captureType_(captureType), width_(width), height_(height), fps_(fps) {
  KLOGI("KivoCapture::KivoCapture width:[%d], height:[%d], fps:[%d], captureType:[%d]", width, height, fps,
        captureType);
  if (captureType == 0) {
    const std::string device = KivoCameraCapturer::ResolveDevice(cameraDeviceId);
    if (device.empty()) {
      KLOGE("KivoCapture::KivoCapture no camera for id [%s]", cameraDeviceId.c_str());
      // With no matching camera, the object stays without a capturer.
      return;
    }
    camera_ = std::make_unique<KivoCameraCapturer>(device);
    camera_->setFrameCallback(
        [this](const KivoPixelBufferRef& frame, int32_t rotation) { onLocalVideoFrameCaptured(frame, rotation); });
  } else if (captureType == 1 || captureType == 2) {
    // The flag is true only for type 2.
    fake_ = std::make_unique<AVFakeVideoCapturer>(captureType == 2);
    fake_->SetDesiredVideoFormat(DesiredFormat(width, height, fps));
  }
}

KivoCapture::~KivoCapture() {
  if (camera_) {
    // The callback is cleared before the camera stops, so later samples go to pushFrame instead of
    // the lambda bound to this object.
    camera_->setFrameCallback(nullptr);
    camera_->stop();
  }
  stop();
}

void KivoCapture::setFrameObserver(KivoCaptureObserver* observer) {
  std::lock_guard<std::mutex> lock(observerMutex_);
  observer_ = observer;
}

bool KivoCapture::start(KivoVideoSink* sink, const KivoMandatoryConstraints* constraints) {
  if (fake_) {
    KivoCaptureFormat chosen;
    // When no supported format meets the constraints, the first supported format is used.
    if (!KivoChooseCaptureFormat(fake_->GetSupportedFormats(), constraints, &chosen)) chosen = fake_->GetSupportedFormats()[0];
    fake_->setSink(sink);
    return fake_->Start(chosen);
  }
  if (camera_) {
    camera_->setSink(sink);
    // The camera ignores the constraints; its size comes from setVideoFormat.
    return camera_->start();
  }
  return false;
}

void KivoCapture::stop() {
  if (fake_) {
    fake_->Stop();
    fake_->setSink(nullptr);
  }
  if (camera_) {
    camera_->stop();
    camera_->setSink(nullptr);
  }
}

void KivoCapture::setVideoFormat(int32_t width, int32_t height, int32_t fps) {
  if (camera_) {
    camera_->setFormat(width, height, fps);
  } else if (fake_) {
    fake_->SetDesiredVideoFormat(DesiredFormat(width, height, fps));
  }
}

void KivoCapture::sendVideoFrame(const KivoPixelBufferRef& frame, int32_t rotation) {
  // Host frames are taken only by a camera-type capture that has a camera; the rotation is
  // normalized first.
  if (captureType_ != 0 || !camera_) return;
  camera_->pushFrame(frame, NormalizeRotation(rotation));
}

void KivoCapture::sendFakeVideoFramePreprocessed(int32_t width, int32_t height, const uint8_t* y, const uint8_t* u,
                                                 const uint8_t* v) {
  if (captureType_ == 0) return;
  if (!fake_) {
    KLOGE("KivoCapture::sendFakeVideoFramePreprocessed fail");
    return;
  }
  fake_->sendFakeVideoFramePreprocessed(width, height, y, u, v);
}

bool KivoCapture::switchCamera() { return camera_ ? camera_->switchDevice() : false; }

void KivoCapture::onLocalVideoFrameCaptured(const KivoPixelBufferRef& frame, int32_t rotation) {
  // Delivery runs under observerMutex_, so setFrameObserver waits for a frame in progress.
  std::lock_guard<std::mutex> lock(observerMutex_);
  if (!observer_) {
    KLOGE("KivoCapture::onVideoFrameCaptured m_handler is null");
    return;
  }
  // Counts only frames that reach an observer; every 500th, starting with the first, is logged.
  const uint32_t count = cameraFrames_++;
  if (count % 500 == 0) {
    KLOGD("KivoCapture::onVideoFrameCaptured width %d, height %d, rotation %d, m_width %d, m_height %d",
          frame ? frame->width : 0, frame ? frame->height : 0, rotation, width_, height_);
  }
  observer_->onCapturedFrame(frame, rotation);
}

}  // namespace kivo
