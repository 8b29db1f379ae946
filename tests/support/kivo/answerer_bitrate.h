// The media server's side of the send-rate tests, on an answerer's RTP session: it announces a
// bitrate to the engine (a PEMB or REMB appended to its RTCP and sent at once), drops a share of
// the engine's video packets before its session sees them (its receiver reports then show the
// loss), and measures the video bitrate it receives.
// Threads: announce/setDropEvery/receivedBitrate from the test's thread; the probes and the RTCP
// hook run on GStreamer's threads.
#pragma once

#include "kivo_remb.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GObject GObject;
typedef struct _GstPad GstPad;

namespace kivo::testsupport {

class AnswererBitrateTools {
 public:
  AnswererBitrateTools() = default;
  AnswererBitrateTools(const AnswererBitrateTools&) = delete;
  AnswererBitrateTools& operator=(const AnswererBitrateTools&) = delete;
  ~AnswererBitrateTools();

  // Hooks the answerer's rtpbin (once its peer connection is up); false without the session.
  // videoPayloadType names the engine's video packets.
  bool attach(GstElement* rtpbin, int videoPayloadType = 96);
  // Unhooks, and returns once no hook runs any more.
  void detach();
  // From now on every RTCP compound of the answerer carries the announcement; one goes out at once.
  void announce(uint32_t bitrateBps, bool peer);
  // Drops every n-th video packet of the engine (0: none).
  void setDropEvery(int n) { dropEvery_ = n; }
  // Bits per second of the engine's video that passed, over the last window.
  double receivedBitrate(std::chrono::milliseconds window);
  uint64_t videoPacketsDropped() const { return dropped_.load(); }
  uint64_t announcementsSent() const { return announced_.load(); }
  // The engine's receiver estimates (REMB or PEMB feedback it sent): how many arrived, and the
  // last one as read.
  uint64_t estimatesReceived() const { return estimates_.load(); }
  KivoRemb lastEstimate();

  // Hooks (GStreamer's threads).
  bool onRtp(const uint8_t* data, size_t size);
  bool onSendingRtcp(void* buffer);
  void onFeedback(const uint8_t* payload, size_t size);
  // GStreamer let go of one of the hooks.
  void hookGone();

 private:
  GObject* session_ = nullptr;
  GstPad* pad_ = nullptr;
  unsigned long sendingHandler_ = 0;
  unsigned long feedbackHandler_ = 0;
  unsigned long probe_ = 0;
  int payloadType_ = 96;
  std::atomic<int> dropEvery_{0};
  std::atomic<uint64_t> seen_{0}, dropped_{0}, announced_{0}, estimates_{0};
  KivoRemb lastEstimate_;  // guarded by mutex_
  std::mutex mutex_;
  std::condition_variable hooksCond_;
  int hooks_ = 0;  // hooks GStreamer still holds (mutex_)
  std::vector<uint8_t> fci_;  // the announcement, empty: none
  std::deque<std::pair<std::chrono::steady_clock::time_point, size_t>> received_;
};

}  // namespace kivo::testsupport
