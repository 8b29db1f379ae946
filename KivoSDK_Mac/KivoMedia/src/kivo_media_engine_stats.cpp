// The media engine's statistics: the loop's start, the request's answer turned into the legacy
// report list, and the period handed to the handler.
#include <algorithm>
#include "kivo_audio_path.h"
#include "kivo_local_media.h"
#include "kivo_log.h"
#include "kivo_media_engine_impl.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <chrono>
#include <cstdlib>

namespace kivo {
namespace {

// Monotonic milliseconds are used for the rate periods, so a change of the wall clock cannot
// stretch or shrink a period.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Wall-clock seconds are used only for the call's running duration, which is handed to the period
// computation.
int64_t WallSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Gives the count gained per second over ms milliseconds. It returns 0 when no time passed (the
// first period) or when the counter went backwards. Example: 300 frames in 10000 ms gives 300 *
// 1000 / 10000 = 30.
int32_t PerSecond(uint64_t now, uint64_t before, int64_t ms) {
  if (ms <= 0 || now < before) return 0;
  return static_cast<int32_t>((now - before) * 1000 / static_cast<uint64_t>(ms));
}

}  // namespace

// Starting twice does nothing. The captured and host frame counters are cleared so the first
// period counts only from here. The start time is set only while it is 0, so the duration keeps
// counting from the first start.
void KivoMediaEngineImpl::startStatsLoop() {
  if (statsLoop_->running()) return;
  KLOGI("[KivoMediaEngine] create KivoGetStatsLoop thread");
  media().capturedFrames = 0;
  media().hostFrames = 0;
  if (statsStartTime_ == 0) statsStartTime_ = WallSeconds();
  if (lastCounts_.atMs == 0) lastCounts_.atMs = NowMs();  // the first period's rates count from here
  statsLoop_->start([this] { return requestStats(); });
}

// Returns the SSRCs to leave out of the reports: the list set by setFecSsrcs, copied under its
// lock, plus each nonzero audio FlexFEC SSRC not already in it.
std::vector<uint32_t> KivoMediaEngineImpl::fecSsrcs() const {
  std::vector<uint32_t> ssrcs;
  {
    std::lock_guard<std::mutex> lock(fecMutex_);
    ssrcs = fecSsrcs_;
  }
  // The audio FlexFEC streams of this call, ours and the far end's.
  const KivoAudioFlexfecSsrcs audio = audioFlexfecSsrcs();
  for (uint32_t ssrc : {audio.local, audio.remote})
    if (ssrc != 0 && std::find(ssrcs.begin(), ssrcs.end(), ssrc) == ssrcs.end()) ssrcs.push_back(ssrc);
  return ssrcs;
}

void KivoMediaEngineImpl::setFecSsrcs(std::vector<uint32_t> ssrcs) {
  std::lock_guard<std::mutex> lock(fecMutex_);
  fecSsrcs_ = std::move(ssrcs);
}

KivoLegacyReports KivoMediaEngineImpl::lastLegacyReportsForTests() {
  std::lock_guard<std::mutex> lock(legacyMutex_);
  return lastLegacyReports_;
}

// Builds the engine's own figures for one period: SSRC-to-media names, sender RTP counters,
// transport byte totals, video sizes, rates and timings, audio levels and receive delays. Rates
// are measured against lastCounts_, which this call replaces, so each call closes one period for
// the next.
KivoOwnStats KivoMediaEngineImpl::ownStats(const GstStructure*) {
  KivoOwnStats own;
  own.skipSsrcs = fecSsrcs();
  {
    std::lock_guard<std::recursive_mutex> lock(pcMutex_);
    // Our own two SSRCs are named first. The remote description's SDP text is then read into the
    // same map.
    own.mediaBySsrc[audioSsrc_] = "audio";
    own.mediaBySsrc[videoSsrc_] = "video";
    if (webrtc_) {
      GstWebRTCSessionDescription* remote = nullptr;
      g_object_get(webrtc_, "remote-description", &remote, nullptr);
      if (remote) {
        gchar* text = remote->sdp ? gst_sdp_message_as_text(remote->sdp) : nullptr;
        if (text) KivoSsrcMediaFromSdp(text, &own.mediaBySsrc);
        g_free(text);
        gst_webrtc_session_description_free(remote);
      }
    }
    if (webrtc_) {
      GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc_), "rtpbin");
      if (rtpbin) {
        GObject* session = nullptr;
        g_signal_emit_by_name(rtpbin, "get-internal-session", 0u, &session);
        if (session) {
          GstStructure* sessionStats = nullptr;
          // The "stats" structure comes back as a copy that this code must free, which happens
          // below.
          g_object_get(session, "stats", &sessionStats, nullptr);
          KivoSendersFromSessionStats(sessionStats, {audioSsrc_, videoSsrc_}, &own.senders);
          // A sender that paused can drop out of the session's list: its counters stay as they were.
          for (const KivoOwnStats::Sender& sender : own.senders) lastSenders_[sender.ssrc] = sender;
          // Senders seen in earlier periods but missing from this list are appended with their
          // last counters, so a paused stream's totals stay in the report.
          for (const auto& [ssrc, sender] : lastSenders_) {
            bool listed = false;
            for (const KivoOwnStats::Sender& s : own.senders) listed = listed || s.ssrc == ssrc;
            if (!listed) own.senders.push_back(sender);
          }
          if (sessionStats) gst_structure_free(sessionStats);
          g_object_unref(session);
        }
        gst_object_unref(rtpbin);
      }
    }
    const std::pair<int64_t, int64_t> bytes = transportBytes();
    own.pairBytesSent = bytes.first;
    own.pairBytesReceived = bytes.second;
  }
  std::shared_ptr<KivoVideoSendStream> send;
  std::shared_ptr<KivoVideoReceiveStream> receive;
  {
    // The stream pointers are copied under the media lock and used after it is released. The
    // shared pointers keep both streams alive meanwhile.
    std::lock_guard<std::recursive_mutex> lock(media().mutex);
    send = media().sendStream;
    receive = media().receiveStream;
  }
  const int64_t now = NowMs();
  // On the first period there is no earlier sample, so elapsed is 0 and every rate below comes out
  // 0.
  const int64_t elapsed = lastCounts_.atMs == 0 ? 0 : now - lastCounts_.atMs;
  FrameCounts counts;
  counts.atMs = now;
  if (send) {
    counts.in = send->framesIn();
    counts.sent = send->framesSent();
    own.framesEncoded = static_cast<int64_t>(send->framesEncoded());
    own.widthSent = send->sentWidth();
    own.heightSent = send->sentHeight();
    own.frameRateInput = PerSecond(counts.in, lastCounts_.in, elapsed);
    own.frameRateSent = PerSecond(counts.sent, lastCounts_.sent, elapsed);
    // Mean encode time in ms: total microseconds per frame, then divided by 1000. Example: 450000
    // µs over 30 frames is 15000 µs, so 15.
    if (own.framesEncoded > 0) own.avgEncodeMs = static_cast<int32_t>(send->encodeMicroseconds() / own.framesEncoded / 1000);
    const int64_t total = send->encodeMicroseconds();
    // Mean µs per frame times frames per second is the µs spent encoding per second. Dividing by
    // 10000 turns that into a percentage: 10000 µs per frame at 30 fps gives 30.
    if (own.frameRateSent > 0 && own.framesEncoded > 0) {
      // Share of the frame interval spent encoding.
      own.encodeUsagePercent = static_cast<int32_t>(total / own.framesEncoded * own.frameRateSent / 10000);
    }
  }
  if (receive) {
    counts.received = receive->accessUnits();
    counts.decoded = receive->framesDecoded();
    own.framesDecoded = static_cast<int64_t>(counts.decoded);
    own.widthReceived = receive->width();
    own.heightReceived = receive->height();
    // The depayloader hands over NAL units rather than whole pictures: a frame counts as received
    // once it is decoded.
    own.frameRateReceived = PerSecond(counts.decoded, lastCounts_.decoded, elapsed);
    own.frameRateDecoded = PerSecond(counts.decoded, lastCounts_.decoded, elapsed);
    own.frameRateOutput = own.frameRateDecoded;
    // This is the mean over every frame decoded so far, not only this period's frames.
    if (counts.decoded > 0) own.decodeMs = static_cast<int32_t>(receive->decodeMicroseconds() / counts.decoded / 1000);
    own.maxDecodeMs = static_cast<int32_t>(receive->maxDecodeMicroseconds() / 1000);
  }
  // This period's sample becomes the baseline for the next call's rates; a missing stream leaves
  // its counts at their defaults.
  lastCounts_ = counts;
  inputFrameRate_ = own.frameRateInput;
  fillBandwidth(own, nullptr);
  if (KivoAudioPath* path = audioPath()) {
    const KivoAudioPath::Levels levels = path->takeLevels(KivoAudioPath::kStatsReader);
    own.rawRecordLevel = levels.rawRecord;
    own.inputLevel = levels.input;
    own.outputLevel = levels.output;
    own.audioDelayMs = path->playoutDelayMs();
    // The meter's sums are taken and reset, so these averages cover only the time since the
    // previous take; each is 0 when nothing was measured.
    const KivoReceiveDelayMeter::Delays delays = path->takeReceiveDelays();
    own.jitterBufferMs = delays.jitterBufferMs;
    own.targetDelayMs = delays.targetDelayMs;
    own.meanWaitingTimeMs = delays.meanWaitingTimeMs;
  }
  return own;
}

// Turns one stats answer into the legacy report list and hands it to the observer. An answer from
// an older generation is dropped, but a stopping loop still gets signalDone from this path.
void KivoMediaEngineImpl::deliverStats(uint64_t generation, const std::shared_ptr<KivoStatsObserver>& observer,
                                       const GstStructure* stats) {
  if (generation != generation_.load()) {
    if (statsLoop_->stopping()) statsLoop_->signalDone();
    return;
  }
  const KivoOwnStats own = ownStats(stats);
  KivoLegacyReports reports = KivoSynthesizeLegacyReports(stats, own);
  // The measured encoder and transmit rates of the period for the "VideoBwe" report.
  int64_t videoSent = 0;
  // If several video "ssrc" reports carry bytesSent, the last one in the list wins.
  for (const KivoLegacyReport& r : reports) {
    const std::string* media = r.find("mediaType");
    const std::string* bytes = r.find("bytesSent");
    if (r.type == "ssrc" && media && *media == "video" && bytes) videoSent = std::atoll(bytes->c_str());
  }
  const int64_t now = NowMs();
  // Bitrate is the bytes gained times 8000 divided by ms: 125000 bytes over 1000 ms is 1000000
  // bps. With no earlier delivery elapsed is 0 and the VideoBwe values stay as synthesized. A
  // negative byte step clamps to 0.
  const int64_t elapsed = lastBweMs_ == 0 ? 0 : now - lastBweMs_;
  for (KivoLegacyReport& r : reports) {
    if (r.type != "VideoBwe" || elapsed <= 0) continue;
    for (auto& [name, value] : r.values) {
      if (name == "googActualEncBitrate")
        value = std::to_string(std::max<int64_t>(0, videoSent - lastVideoBytesSent_) * 8000 / elapsed);
      else if (name == "googTransmitBitrate")
        value = std::to_string(std::max<int64_t>(0, own.pairBytesSent - lastPairBytesSent_) * 8000 / elapsed);
    }
  }
  // The baselines move forward on every delivery, the first included.
  lastBweMs_ = now;
  lastVideoBytesSent_ = videoSent;
  lastPairBytesSent_ = own.pairBytesSent;
  {
    std::lock_guard<std::mutex> lock(legacyMutex_);
    // This copy is read by lastLegacyReportsForTests under the same lock.
    lastLegacyReports_ = reports;
  }
  observer->OnComplete(reports, own.skipSsrcs);
}

// Closes a period after delivery. The frame counters are taken and zeroed in one exchange each, so
// frames counted meanwhile fall into the next period. The duration is seconds since the first
// start. The period is computed against the previous stats, and cur's copy then replaces them.
void KivoMediaEngineImpl::onStatsDelivered(KivoRtcStats& cur) {
  const uint32_t captured = static_cast<uint32_t>(media().capturedFrames.exchange(0));
  const uint32_t host = static_cast<uint32_t>(media().hostFrames.exchange(0));
  const int64_t duration = statsStartTime_ == 0 ? 0 : WallSeconds() - statsStartTime_;
  KivoStatsPeriod period = KivoComputeStatsPeriod(cur, lastStats_, captured, host, duration);
  if (KivoMediaEngineHandler* h = handler()) h->onRtcStats(period.summary, period.copy);
  lastStats_ = period.copy;
  // A stop waiting on the loop is signalled only after the handler has been called.
  if (statsLoop_->stopping()) statsLoop_->signalDone();
}

}  // namespace kivo
