// The capture object of the local video: chooses and creates the capturer by capture type
// (0 camera, 1 host frames, 2 screen), routes every camera frame through the frame observer (the
// media engine) and forwards host-pushed frames into the right capturer.
// Threads: built and destroyed by the engine's callers; camera frames arrive on the camera's
// streaming thread, host frames on the host's threads. The observer is cleared before the object
// goes.
#pragma once

#include "kivo_camera_capturer.h"
#include "kivo_capture_format.h"
#include "kivo_fake_video_capturer.h"
#include "kivo_pixel_buffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace kivo {

class KivoCaptureObserver {
 public:
  virtual void onCapturedFrame(const KivoPixelBufferRef& frame, int32_t rotation) = 0;

 protected:
  ~KivoCaptureObserver() = default;
};

class KivoCapture {
 public:
  KivoCapture(int32_t width, int32_t height, int32_t fps, int32_t captureType, const std::string& cameraDeviceId);
  KivoCapture(const KivoCapture&) = delete;
  KivoCapture& operator=(const KivoCapture&) = delete;
  virtual ~KivoCapture();

  // A capturer exists (an unknown type, or a camera type without a camera, has none).
  bool hasCapturer() const { return fake_ || camera_; }
  int32_t captureType() const { return captureType_; }
  void setFrameObserver(KivoCaptureObserver* observer);
  // Where the capturer's frames go (the local video track); starts the capturer with the format
  // chosen from its supported formats under the constraints.
  bool start(KivoVideoSink* sink, const KivoMandatoryConstraints* constraints);
  void stop();
  void setVideoFormat(int32_t width, int32_t height, int32_t fps);
  void sendVideoFrame(const KivoPixelBufferRef& frame, int32_t rotation);
  void sendFakeVideoFramePreprocessed(int32_t width, int32_t height, const uint8_t* y, const uint8_t* u,
                                      const uint8_t* v);
  bool switchCamera();
  void onLocalVideoFrameCaptured(const KivoPixelBufferRef& frame, int32_t rotation);
  AVFakeVideoCapturer* fakeCapturer() { return fake_.get(); }

  // The desired format for a size and rate: interval 1,000,000,000 / fps ns (100,000 at 0), "I420".
  static KivoCaptureFormat DesiredFormat(int32_t width, int32_t height, int32_t fps);
  // Rotations 90, 180 and 270 are kept; any other becomes 0.
  static int32_t NormalizeRotation(int32_t rotation);

 private:
  const int32_t captureType_;
  int32_t width_, height_, fps_;
  std::unique_ptr<AVFakeVideoCapturer> fake_;
  std::unique_ptr<KivoCameraCapturer> camera_;
  std::mutex observerMutex_;
  KivoCaptureObserver* observer_ = nullptr;
  std::atomic<uint32_t> cameraFrames_{0};
};

}  // namespace kivo
