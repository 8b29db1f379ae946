// Decoded or captured video as the media engine passes it between capturers, tracks, sinks and
// codecs: packed I420 frames (rows without padding), and the track and sink interfaces.
// Threads: a frame is immutable once shared; a track hands each frame to its sinks on the thread
// that delivers it; sinks are added and removed from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kivo {

// One I420 picture with tight planes: Y (width × height), then U and V
// (((width + 1) / 2) × ((height + 1) / 2) each).
class KivoI420Buffer {
 public:
  KivoI420Buffer(int32_t width, int32_t height);
  static std::shared_ptr<KivoI420Buffer> Copy(int32_t width, int32_t height, const uint8_t* y, int32_t strideY,
                                              const uint8_t* u, int32_t strideU, const uint8_t* v, int32_t strideV);
  // A black picture (Y 16, U and V 128).
  static std::shared_ptr<KivoI420Buffer> Black(int32_t width, int32_t height);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t chromaWidth() const { return (width_ + 1) / 2; }
  int32_t chromaHeight() const { return (height_ + 1) / 2; }
  int32_t strideY() const { return width_; }
  int32_t strideU() const { return chromaWidth(); }
  int32_t strideV() const { return chromaWidth(); }
  uint8_t* mutableY() { return data_.data(); }
  uint8_t* mutableU() { return data_.data() + static_cast<size_t>(width_) * height_; }
  uint8_t* mutableV() { return mutableU() + static_cast<size_t>(chromaWidth()) * chromaHeight(); }
  const uint8_t* dataY() const { return data_.data(); }
  const uint8_t* dataU() const { return const_cast<KivoI420Buffer*>(this)->mutableU(); }
  const uint8_t* dataV() const { return const_cast<KivoI420Buffer*>(this)->mutableV(); }
  const std::vector<uint8_t>& bytes() const { return data_; }
  static size_t PackedSize(int32_t width, int32_t height) {
    return static_cast<size_t>(width) * height + 2 * static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  }

 private:
  int32_t width_;
  int32_t height_;
  std::vector<uint8_t> data_;
};

struct KivoVideoFrame {
  std::shared_ptr<const KivoI420Buffer> buffer;
  // Time stamp in microseconds (the capturer's counter), render and NTP time in milliseconds.
  int64_t timestampUs = 0;
  int64_t renderTimeMs = 0;
  int64_t ntpTimeMs = 0;
  int32_t rotation = 0;
  int32_t width() const { return buffer ? buffer->width() : 0; }
  int32_t height() const { return buffer ? buffer->height() : 0; }
};

class KivoVideoSink {
 public:
  virtual void OnFrame(const KivoVideoFrame& frame) = 0;

 protected:
  ~KivoVideoSink() = default;
};

// A video track: a label, an enabled flag and the sinks its frames go to. A disabled track hands
// its sinks black frames of the same size.
class KivoVideoTrack : public KivoVideoSink {
 public:
  explicit KivoVideoTrack(std::string label) : label_(std::move(label)) {}
  KivoVideoTrack(const KivoVideoTrack&) = delete;
  KivoVideoTrack& operator=(const KivoVideoTrack&) = delete;
  virtual ~KivoVideoTrack() = default;

  const std::string& label() const { return label_; }
  // True when the state is set (the answer of the stack's track).
  bool set_enabled(bool enabled);
  bool enabled() const;
  void AddOrUpdateSink(KivoVideoSink* sink);
  void RemoveSink(KivoVideoSink* sink);
  size_t sinkCount() const;
  void OnFrame(const KivoVideoFrame& frame) override;

 private:
  const std::string label_;
  mutable std::mutex mutex_;
  // Held while frames are handed out, so a removed sink gets no later frame.
  std::recursive_mutex deliverMutex_;
  bool enabled_ = true;
  std::vector<KivoVideoSink*> sinks_;
  std::shared_ptr<const KivoI420Buffer> black_;
};

// An audio track: its label, its enabled flag and what the flag switches (the sound sent for the
// local track, the sound played out for the remote one).
class KivoAudioTrack {
 public:
  using Switch = std::function<void(bool enabled)>;
  explicit KivoAudioTrack(std::string label, Switch onSwitch = nullptr)
      : label_(std::move(label)), switch_(std::move(onSwitch)) {}
  KivoAudioTrack(const KivoAudioTrack&) = delete;
  KivoAudioTrack& operator=(const KivoAudioTrack&) = delete;
  const std::string& label() const { return label_; }
  // True when the state is set (the answer of the stack's track); the switch runs at once.
  bool set_enabled(bool enabled) {
    std::lock_guard<std::mutex> lock(mutex_);
    enabled_ = enabled;
    if (switch_) switch_(enabled);
    return true;
  }
  bool enabled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return enabled_;
  }

 private:
  const std::string label_;
  const Switch switch_;
  mutable std::mutex mutex_;
  bool enabled_ = true;
};

}  // namespace kivo
