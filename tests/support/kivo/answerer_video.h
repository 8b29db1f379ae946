// The media server's video: a receiver that depayloads and decodes (libavcodec) what a peer sends
// and reads the frame index out of each picture, and a sender of its own H.264 test stream
// (libx264; odd sizes through the stream's frame cropping) with indices written in.
// Threads: the receiver records on the pipeline's streaming thread, readers take snapshots; the
// sender pushes from a thread of its own between start and stop. A receiver outlives the running
// pipeline it is attached to: its owner stops the pipeline before destroying it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
struct AVCodecContext;

namespace kivo::testsupport {

class AnswererVideoReceiver {
 public:
  struct Frame {
    int64_t index = -1;
    int width = 0;
    int height = 0;
    bool idr = false;
    double lumaMean = 0;
  };

  AnswererVideoReceiver() = default;
  AnswererVideoReceiver(const AnswererVideoReceiver&) = delete;
  AnswererVideoReceiver& operator=(const AnswererVideoReceiver&) = delete;
  ~AnswererVideoReceiver();

  bool attach(GstElement* pipeline, GstPad* pad);
  std::vector<Frame> frames();
  // RTP time stamps of the packets that end a picture (marker bit), in arrival order.
  std::vector<uint32_t> rtpTimestamps();
  bool waitForFrames(size_t n, std::chrono::milliseconds timeout);
  // Asks the sender for a key frame (the session sends a PLI); returns the number of frames
  // decoded so far.
  size_t requestKeyFrame();

  void onAccessUnit(const uint8_t* data, size_t size);
  // Decodes one access unit; true when the sender should be asked for a key frame.
  bool decodeAccessUnit(const uint8_t* data, size_t size);
  void onRtp(uint32_t timestamp, bool marker);

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  AVCodecContext* decoder_ = nullptr;
  std::vector<Frame> frames_;
  size_t undecodedUnits_ = 0;  // access units that came before any picture decoded
  std::vector<uint32_t> rtp_;
  GstElement* depay_ = nullptr;
};

class AnswererVideoSender {
 public:
  AnswererVideoSender(int width, int height, int fps);
  AnswererVideoSender(const AnswererVideoSender&) = delete;
  AnswererVideoSender& operator=(const AnswererVideoSender&) = delete;
  ~AnswererVideoSender();

  // Adds appsrc ! rtph264pay to the pipeline and links it to a new webrtcbin sink pad, which it
  // returns (a new reference; null on failure).
  GstPad* attach(GstElement* pipeline, GstElement* webrtc);
  void start();
  void stop();
  uint32_t framesPushed() const { return pushed_.load(); }
  // The next picture is an IDR (a PLI from the far end asks for this).
  void forceKeyFrame() { keyFrame_ = true; }

 private:
  void run();

  const int width_, height_, fps_;
  GstElement* appsrc_ = nullptr;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<uint32_t> pushed_{0};
  std::atomic<bool> keyFrame_{false};
};

}  // namespace kivo::testsupport
