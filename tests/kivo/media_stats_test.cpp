// The statistics on hand-built legacy reports (parser, rates, summary), the observer's lifetime
// and the statistics loop's start and stop rules.
#include "kivo_stats_loop.h"
#include "kivo_stats_report.h"
#include "recording_sinks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace kivo {
namespace {

using namespace std::chrono_literals;
using testsupport::RecordingSinks;

// Builds one report of type "ssrc" with the given id. "mediaType" is added only when media is
// non-empty, so an empty media gives a report of neither media; the given values follow it in
// order.
KivoLegacyReport Ssrc(const std::string& id, const std::string& media,
                      std::vector<std::pair<std::string, std::string>> values) {
  KivoLegacyReport r;
  r.type = "ssrc";
  r.id = id;
  if (!media.empty()) r.add("mediaType", media);
  for (auto& v : values) r.values.push_back(v);
  return r;
}

// A candidate-pair report with a fixed id, carrying the pair's byte totals in each direction and
// its round-trip time.
KivoLegacyReport Pair(long long sent, long long received, long long rtt) {
  KivoLegacyReport r;
  r.type = "googCandidatePair";
  r.id = "Conn-1";
  r.add("bytesSent", sent);
  r.add("bytesReceived", received);
  r.add("googRtt", rtt);
  return r;
}

// A record of a period: video send/receive, audio send/receive and the pair.
KivoLegacyReports Period(long long videoSent, long long videoPackets, long long videoLost, long long pairSent) {
  // The order is relied on: index 0 is the video send report and index 2 the pair, which tests
  // extend or replace in place.
  return {
      Ssrc("ssrc_1_send", "video",
           {{"ssrc", "1"}, {"bytesSent", std::to_string(videoSent)}, {"packetsSent", std::to_string(videoPackets)},
            {"packetsLost", std::to_string(videoLost)}}),
      Ssrc("ssrc_2_recv", "video", {{"ssrc", "2"}, {"bytesReceived", "6000"}, {"packetsReceived", "10"}}),
      Pair(pairSent, 3000, 20),
  };
}

TEST(StatsParser, FirstPeriodHasNoRatesAndBitratesFromTheTotals) {
  RecordingSinks sinks;
  // 30000 video bytes with 5 of 50 packets lost: the total loss rate is 5/50 = 10 percent.
  KivoLegacyReports reports = Period(30000, 50, 5, 3840);
  reports[0].add("googNacksReceived", 9);
  reports[0].add("googFirsReceived", 4);
  const KivoRtcStats cur = KivoParseLegacyReports(reports, {});
  // An empty previous record marks a first period: no current rates, and each bitrate is the total
  // over the 3-s period, e.g. 30000 × 8 / 3 = 80000 bit/s for the video sent.
  const KivoStatsPeriod p = KivoComputeStatsPeriod(cur, KivoRtcStats{}, 0, 0, 0);
  EXPECT_EQ(p.copy.videoCurrentSentLossRate, 0);
  EXPECT_EQ(p.copy.videoTotalSentLossRate, 10);
  EXPECT_EQ(p.copy.nacksReceivedRate, 0);
  EXPECT_EQ(p.copy.firsReceivedRate, 0);
  EXPECT_EQ(p.copy.videoSendBitrate, 30000 * 8 / 3);
  EXPECT_EQ(p.copy.videoRecvBitrate, 6000 * 8 / 3);
  EXPECT_EQ(p.copy.sendBitrate, 3840 * 8 / 3);
  EXPECT_EQ(p.summary.localVideo.sentBitrate, 80000u);
  EXPECT_EQ(p.summary.remoteVideo.receivedBitrate, 16000u);
  EXPECT_EQ(p.summary.txKBitRate, 10);  // 3840 × 8 / 3072
  EXPECT_EQ(p.summary.txBytes, 3840u);
  EXPECT_EQ(p.summary.rxBytes, 3000u);
  EXPECT_EQ(sinks.linesWith("[KivoMediaEngine] statistics video, rtt(0), totalSentLostRate(10), "
                            "currentSentLostRate(0)")
                .size(),
            1u);
}

TEST(StatsParser, CurrentLossRateTable) {
  struct Row {
    long long packetsBefore, lostBefore, packetsNow, lostNow;
    int expected;
  } rows[] = {
      {100, 0, 150, 5, 10},    // 5 lost of 50 sent in the period
      {100, 10, 150, 4, 0},    // a counter reset: negative difference
      {100, 0, 150, 60, 100},  // 60 of 50
      {100, 3, 100, 9, 0},     // no packet in the period
  };
  // The current loss rate is lost-in-period over sent-in-period in percent: (5 − 0) / (150 − 100)
  // = 10; a negative lost difference or no packets sent gives 0, and more lost than sent is held
  // at 100.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    // The previous record is made by running a first period through the computation, so its copy
    // holds that period's totals as the next period's starting point.
    const KivoRtcStats prev = KivoComputeStatsPeriod(
        KivoParseLegacyReports(Period(1000, row.packetsBefore, row.lostBefore, 5000), {}), KivoRtcStats{}, 0, 0, 0)
                                  .copy;
    KivoLegacyReports now = Period(2000, row.packetsNow, row.lostNow, 9000);
    // The same numbers on audio.
    now.push_back(Ssrc("ssrc_3_send", "audio",
                       {{"bytesSent", "10"}, {"packetsSent", std::to_string(row.packetsNow)},
                        {"packetsLost", std::to_string(row.lostNow)}}));
    // Period has no audio report, so the audio totals of the previous record are set by hand to
    // match the video ones.
    KivoRtcStats prevWithAudio = prev;
    prevWithAudio.audioPacketsSent = row.packetsBefore;
    prevWithAudio.audioPacketsLostSent = static_cast<int32_t>(row.lostBefore);
    const KivoStatsPeriod p =
        KivoComputeStatsPeriod(KivoParseLegacyReports(now, {}), prevWithAudio, 0, 0, 0);
    EXPECT_EQ(p.copy.videoCurrentSentLossRate, row.expected);
    EXPECT_EQ(p.copy.audioCurrentSentLossRate, row.expected);
    // Only the bytes of the period count: 2000 − 1000 for the video and 9000 − 5000 for the pair,
    // each times 8 over 3 s.
    EXPECT_EQ(p.copy.videoSendBitrate, 1000 * 8 / 3);
    EXPECT_EQ(p.copy.sendBitrate, 4000 * 8 / 3);
  }
}

TEST(StatsParser, NackAndFirRatesOverThePeriod) {
  KivoRtcStats prev;
  prev.bytesSent = 1;
  prev.nacksReceived = 10;
  prev.nacksSent = 30;
  prev.firsSent = 2;
  prev.firsReceived = 5;
  KivoRtcStats cur;
  cur.bytesSent = 2;
  cur.nacksReceived = 19;  // 9 / 3
  cur.nacksSent = 20;      // negative → 0
  cur.firsSent = 6;        // 4 over the period, not per second
  cur.firsReceived = 1;    // negative → 0
  // NACK rates are the period's difference over 3 s (19 − 10 = 9, 9 / 3 = 3); FIR rates are the
  // plain difference (6 − 2 = 4). A counter that fell gives 0 for both.
  const KivoStatsPeriod p = KivoComputeStatsPeriod(cur, prev, 0, 0, 0);
  EXPECT_EQ(p.copy.nacksReceivedRate, 3);
  EXPECT_EQ(p.copy.nacksSentRate, 0);
  EXPECT_EQ(p.copy.firsSentRate, 4);
  EXPECT_EQ(p.copy.firsReceivedRate, 0);
}

// Levels are read in percent of full scale: 32767 gives 100, 16384 gives 50 by integer division,
// and a value that does not parse reads as 0.
TEST(StatsParser, AudioLevelTable) {
  struct Row {
    const char* raw;
    int expected;
  } rows[] = {{"32767", 100}, {"16384", 50}, {"0", 0}, {"not a number", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.raw);
    // The input and raw-record levels come from the audio send report, the output level from the
    // audio receive report.
    const KivoRtcStats s = KivoParseLegacyReports(
        {Ssrc("ssrc_3_send", "audio",
              {{"audioInputLevel", row.raw}, {"audioRawRecordLevel", row.raw}}),
         Ssrc("ssrc_4_recv", "audio", {{"audioOutputLevel", row.raw}})},
        {});
    EXPECT_EQ(s.audioInputLevel, row.expected);
    EXPECT_EQ(s.audioRawRecordLevel, row.expected);
    EXPECT_EQ(s.audioOutputLevel, row.expected);
    const KivoStatsPeriod p = KivoComputeStatsPeriod(s, KivoRtcStats{}, 0, 0, 0);
    EXPECT_EQ(p.summary.audio.levelAfterProcess, static_cast<uint32_t>(row.expected));
    EXPECT_EQ(p.summary.audio.levelBeforeProcess, static_cast<uint32_t>(row.expected));
    EXPECT_EQ(p.summary.audio.levelOutput, static_cast<uint32_t>(row.expected));
  }
}

// A round-trip time of 12000 ms, above the limit, is zeroed in the copy for the pair, video and
// audio alike (the audio's 10001 is above it too), while the summary's delay keeps the value as
// read.
TEST(StatsParser, RttAboveTheLimitIsZeroInTheCopyButTheSummaryShowsItAsRead) {
  KivoLegacyReports reports = Period(10, 1, 0, 10);
  reports[0].add("googRtt", 12000);
  reports[2] = Pair(10, 10, 12000);
  reports.push_back(Ssrc("ssrc_3_send", "audio", {{"googRtt", "10001"}}));
  const KivoRtcStats cur = KivoParseLegacyReports(reports, {});
  EXPECT_EQ(cur.rtt, 12000);
  const KivoStatsPeriod p = KivoComputeStatsPeriod(cur, KivoRtcStats{}, 0, 0, 0);
  EXPECT_EQ(p.copy.rtt, 0);
  EXPECT_EQ(p.copy.videoRtt, 0);
  EXPECT_EQ(p.copy.audioRtt, 0);
  EXPECT_EQ(p.summary.remoteVideo.delay, 12000);

  // Exactly 10000 ms is kept, so the limit itself counts as valid.
  reports[2] = Pair(10, 10, 10000);  // the limit itself stays
  EXPECT_EQ(KivoComputeStatsPeriod(KivoParseLegacyReports(reports, {}), KivoRtcStats{}, 0, 0, 0).copy.rtt, 10000);
}

// With no "VideoBwe" report every bandwidth member stays 0; the same values in other reports never
// fill them.
TEST(StatsParser, BandwidthMembersComeFromTheVideoBweReportOnly) {
  KivoLegacyReports reports = Period(10, 1, 0, 10);
  KivoRtcStats s = KivoParseLegacyReports(reports, {});
  EXPECT_EQ(s.actualEncBitrate, 0);
  EXPECT_EQ(s.availableReceiveBandwidth, 0);
  EXPECT_EQ(s.availableSendBandwidth, 0);
  EXPECT_EQ(s.retransmitBitrate, 0);
  EXPECT_EQ(s.targetEncBitrate, 0);
  EXPECT_EQ(s.transmitBitrate, 0);
  KivoLegacyReport bwe;
  bwe.type = "VideoBwe";
  bwe.id = "bweforvideo";
  bwe.add("googActualEncBitrate", 1);
  bwe.add("googAvailableReceiveBandwidth", 2);
  bwe.add("googAvailableSendBandwidth", 3);
  bwe.add("googRetransmitBitrate", 4);
  bwe.add("googTargetEncBitrate", 5);
  bwe.add("googTransmitBitrate", 6);
  reports.push_back(bwe);
  s = KivoParseLegacyReports(reports, {});
  EXPECT_EQ(s.actualEncBitrate, 1);
  EXPECT_EQ(s.availableReceiveBandwidth, 2);
  EXPECT_EQ(s.availableSendBandwidth, 3);
  EXPECT_EQ(s.retransmitBitrate, 4);
  EXPECT_EQ(s.targetEncBitrate, 5);
  EXPECT_EQ(s.transmitBitrate, 6);
}

// The pair's rates are in kbit/s over 3 s (bytes × 8 / 3072) and stored in 16 bits: 70000 kbit/s
// keeps its low 16 bits, 70000 − 65536 = 4464. Sent and received move together here, so both rates
// expect the same row value.
TEST(StatsParser, KiloBitRateOfThePairIsKeptTo16Bits) {
  struct Row {
    long long before, now;
    uint16_t expected;
  } rows[] = {
      {1000, 1000 + 38400, 100},                       // 38400 × 8 / 3072
      {1000, 1000 + 3072 * 70000LL / 8, 70000 - 65536},  // above 16 bits: the low 16 bits
      {5000, 5000, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.now);
    const KivoRtcStats prev =
        KivoComputeStatsPeriod(KivoParseLegacyReports({Pair(row.before, row.before, 0)}, {}), KivoRtcStats{}, 0, 0, 0)
            .copy;
    const KivoStatsPeriod p =
        KivoComputeStatsPeriod(KivoParseLegacyReports({Pair(row.now, row.now, 0)}, {}), prev, 0, 0, 0);
    EXPECT_EQ(p.summary.txKBitRate, row.expected);
    EXPECT_EQ(p.summary.rxKBitRate, row.expected);
  }
}

TEST(StatsParser, ReportRulesTable) {
  // Byte counters only when not 0 (the last non-zero wins); "send" in the id picks the member of
  // packetsLost; a report of neither media gives only the media-independent values; other types
  // are skipped; candidates are read.
  KivoLegacyReport local;
  local.type = "localcandidate";
  local.add("ipAddress", "127.0.0.1");
  local.add("portNumber", 61001);
  local.add("networkType", "unknown");
  local.add("transport", "udp");
  KivoLegacyReport remote;
  remote.type = "remotecandidate";
  remote.add("ipAddress", "127.0.0.1");
  remote.add("portNumber", 61002);
  KivoLegacyReport other;
  other.type = "googTrack";
  other.add("bytesSent", 999);
  // ssrc_5's zero bytesSent does not replace ssrc_1's 500, and Pair(0, 0, 2) keeps the first
  // pair's byte totals while its round-trip time still replaces the first one's.
  const KivoRtcStats s = KivoParseLegacyReports(
      {Ssrc("ssrc_1_send", "video", {{"bytesSent", "500"}, {"packetsLost", "3"}}),
       Ssrc("ssrc_5_send", "video", {{"bytesSent", "0"}}),
       Ssrc("ssrc_2_recv", "video", {{"packetsLost", "7"}, {"googFrameWidthReceived", "640"}}),
       Ssrc("ssrc_9_send", "", {{"bytesSent", "77"}, {"googFrameHeightReceived", "360"}, {"googRtt", "5"}}),
       Pair(100, 200, 1), Pair(0, 0, 2), local, remote, other},
      {});
  EXPECT_EQ(s.videoBytesSent, 500);
  EXPECT_EQ(s.videoPacketsLostSent, 3);
  EXPECT_EQ(s.videoPacketsLostReceived, 7);
  EXPECT_EQ(s.frameWidthReceived, 640);
  // The height comes from the report of neither media, one of the media-independent values.
  EXPECT_EQ(s.frameHeightReceived, 360);
  // The googRtt of the report of neither media is not taken as the video's, and its 77 bytes sent
  // are not counted as audio.
  EXPECT_EQ(s.videoRtt, 0);
  EXPECT_EQ(s.audioBytesSent, 0);
  EXPECT_EQ(s.bytesSent, 100);
  EXPECT_EQ(s.bytesReceived, 200);
  EXPECT_EQ(s.rtt, 2);  // the last pair listed
  EXPECT_EQ(s.localAddress, "127.0.0.1");
  EXPECT_EQ(s.localPort, 61001);
  EXPECT_EQ(s.localNetworkType, "unknown");
  EXPECT_EQ(s.localTransport, "udp");
  EXPECT_EQ(s.remoteAddress, "127.0.0.1");
  EXPECT_EQ(s.remotePort, 61002);
}

TEST(StatsParser, FecSsrcsAreSkipped) {
  // webrtcbin lists the FEC stream as a media stream of its own (with a wrong kind): its report
  // must not overwrite the audio stream's counters.
  const KivoLegacyReports reports{
      Ssrc("ssrc_10_send", "audio", {{"ssrc", "10"}, {"bytesSent", "4000"}, {"packetsSent", "40"}}),
      Ssrc("ssrc_11_send", "audio", {{"ssrc", "11"}, {"bytesSent", "900"}, {"packetsSent", "9"}}),
      Ssrc("ssrc_12_recv", "video", {{"ssrc", "12"}, {"bytesReceived", "5"}, {"packetsReceived", "0"}}),
  };
  // With 11 and 12 skipped the audio counters come from stream 10 alone and no video receive
  // counters are read.
  const KivoRtcStats skipped = KivoParseLegacyReports(reports, {11, 12});
  EXPECT_EQ(skipped.audioBytesSent, 4000);
  EXPECT_EQ(skipped.audioPacketsSent, 40);
  EXPECT_EQ(skipped.videoBytesReceived, 0);
  // Without skipping, the later report for the same media and direction overwrites the earlier:
  // 900 from stream 11.
  const KivoRtcStats kept = KivoParseLegacyReports(reports, {});
  EXPECT_EQ(kept.audioBytesSent, 900);
  EXPECT_EQ(kept.videoBytesReceived, 5);
}

TEST(StatsParser, FrameCountersGiveRatesPerThreeSeconds) {
  // Frame counts become rates over 3 s by integer division: 91 / 3 = 30, 45 / 3 = 15; the duration
  // passes through to the summary as given.
  const KivoStatsPeriod p = KivoComputeStatsPeriod(KivoRtcStats{}, KivoRtcStats{}, 91, 45, 12);
  EXPECT_EQ(p.copy.captureFrameRate, 30);
  EXPECT_EQ(p.copy.hostFrameRate, 15);
  EXPECT_EQ(p.summary.duration, 12);
}

// ---- the observer

class BlockingSink : public KivoStatsSink {
 public:
  // Records each delivery, then holds the delivering thread inside the sink until released is
  // true. released starts true, so the sink blocks only after a test clears it.
  void onStatsDelivered(KivoRtcStats& cur) override {
    std::unique_lock<std::mutex> lock(mutex);
    ++calls;
    bytes = cur.bytesSent;
    entered = true;
    cond.notify_all();
    cond.wait(lock, [this] { return released; });
  }
  std::mutex mutex;
  std::condition_variable cond;
  bool entered = false;
  bool released = true;
  int calls = 0;
  int64_t bytes = 0;
};

TEST(StatsObserver, DetachWaitsForARunningDeliveryAndLateAnswersReachNobody) {
  auto sink = std::make_unique<BlockingSink>();
  sink->released = false;
  // The observer is shared so the answering thread can hold it after the test lets the sink go.
  auto observer = std::make_shared<KivoStatsObserver>(sink.get());
  const KivoLegacyReports reports{Pair(42, 1, 1)};
  // The answer is made on its own thread because the delivery stays blocked in the sink.
  std::thread answer([observer, &reports] { EXPECT_TRUE(observer->OnComplete(reports, {})); });
  {
    std::unique_lock<std::mutex> lock(sink->mutex);
    // Waiting until the delivery is inside the sink before detaching, so detach is known to race a
    // running delivery.
    ASSERT_TRUE(sink->cond.wait_for(lock, 5s, [&] { return sink->entered; }));
  }
  std::atomic<bool> detached{false};
  std::thread detacher([&] {
    observer->detach();
    detached = true;
  });
  // The delivery is still inside the sink: detach has not returned. Releasing it lets detach end.
  EXPECT_FALSE(detached.load());
  {
    // Checked again under the sink's mutex just before releasing: the delivery still waits on that
    // mutex, so detach cannot have returned yet.
    std::lock_guard<std::mutex> lock(sink->mutex);
    EXPECT_FALSE(detached.load());
    sink->released = true;
  }
  sink->cond.notify_all();
  detacher.join();
  answer.join();
  EXPECT_TRUE(detached.load());
  EXPECT_EQ(sink->calls, 1);
  EXPECT_EQ(sink->bytes, 42);
  // The sink goes away; an answer still in flight holds the observer and reaches nobody.
  sink.reset();
  EXPECT_FALSE(observer->attached());
  EXPECT_FALSE(observer->OnComplete(reports, {}));
}

// ---- the loop

TEST(StatsLoop, RequestsEveryPeriodUntilStoppedAndTheStopCutsTheWaitShort) {
  RecordingSinks sinks;
  // A 3-s period: each request comes only after a full wait.
  KivoStatsLoop loop(3000ms);
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<std::chrono::steady_clock::time_point> requests;
  const auto started = std::chrono::steady_clock::now();
  // The request callback records its time; returning true marks the cycle as one that made a
  // request.
  ASSERT_TRUE(loop.start([&] {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(std::chrono::steady_clock::now());
    cond.notify_all();
    return true;
  }));
  EXPECT_TRUE(loop.running());
  // A second start on a running loop is refused and leaves the first loop as it was.
  EXPECT_FALSE(loop.start([] { return true; }));  // one loop at a time
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cond.wait_for(lock, 10s, [&] { return requests.size() >= 1; }));
  }
  // A loaded machine may stretch the period, never shorten it.
  EXPECT_GE(requests[0] - started, 2900ms);
  // Stopped during the next wait: returns with the thread gone and no request made.
  loop.stop();
  EXPECT_FALSE(loop.running());
  EXPECT_EQ(requests.size(), 1u);
  // The loop logs its start and its stop once each.
  EXPECT_EQ(sinks.linesWith("[KivoMediaEngine] KivoGetStatsLoop start").size(), 1u);
  EXPECT_EQ(sinks.linesWith("[KivoMediaEngine] KivoGetStatsLoop stop").size(), 1u);

  // The stop cuts the wait short: with an hour-long period, a stop that waited
  // it out would hold the test far past its time-out.
  KivoStatsLoop slow(std::chrono::hours(1));
  std::atomic<int> slowRequests{0};
  // With an hour-long period the first wait is still running when stop is called, so no request
  // may be made.
  ASSERT_TRUE(slow.start([&] { return ++slowRequests > 0; }));
  const auto before = std::chrono::steady_clock::now();
  slow.stop();
  EXPECT_FALSE(slow.running());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 60s);
  EXPECT_EQ(slowRequests.load(), 0);
}

TEST(StatsLoop, StopWaitsForTheCurrentCycle) {
  KivoStatsLoop loop(10ms);
  std::mutex mutex;
  std::condition_variable cond;
  bool inRequest = false, release = false;
  // The request blocks until released, keeping the loop's cycle inside it while another thread
  // stops the loop.
  loop.start([&] {
    std::unique_lock<std::mutex> lock(mutex);
    inRequest = true;
    cond.notify_all();
    cond.wait(lock, [&] { return release; });
    return true;
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cond.wait_for(lock, 5s, [&] { return inRequest; }));
  }
  std::atomic<bool> stopped{false};
  // Stopping on its own thread, since stop is expected to block until the running request returns.
  std::thread stopper([&] {
    loop.stop();
    stopped = true;
  });
  EXPECT_FALSE(stopped.load());
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_FALSE(stopped.load());  // the cycle is still inside its request
    release = true;
  }
  cond.notify_all();
  stopper.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_FALSE(loop.running());
}

TEST(StatsLoop, AStopRacingTheStartAlwaysEndsTheLoop) {
  // The loop counts as running before its thread exists: a stop right after start, from another
  // thread, is never lost (the old process-wide flag was set by the thread itself).
  for (int i = 0; i < 200; ++i) {
    KivoStatsLoop loop(5ms);
    std::atomic<int> requests{0};
    // The stop flag is cleared before start, as a stopped loop needs before it is started again.
    loop.clearStop();
    ASSERT_TRUE(loop.start([&] {
      ++requests;
      return true;
    }));
    // The stop comes from another thread right after start returns; running must be false once it
    // has returned.
    std::thread stopper([&] { loop.stop(); });
    stopper.join();
    EXPECT_FALSE(loop.running());
  }
}

TEST(StatsLoop, TwoLoopsKeepTheirOwnState) {
  // Per-object state: stopping one engine's loop leaves another's running.
  KivoStatsLoop a(5ms), b(5ms);
  std::mutex mutex;
  std::condition_variable cond;
  int bRequests = 0;
  // Both loops run at once; stopping a must not touch b's state.
  a.start([] { return true; });
  b.start([&] {
    std::lock_guard<std::mutex> lock(mutex);
    ++bRequests;
    cond.notify_all();
    return true;
  });
  a.stop();
  EXPECT_FALSE(a.running());
  EXPECT_TRUE(b.running());
  {
    // b keeps requesting after a has stopped.
    std::unique_lock<std::mutex> lock(mutex);
    // Counted from the moment a stopped, b must still make at least two more requests.
    const int seen = bRequests;
    EXPECT_TRUE(cond.wait_for(lock, 5s, [&] { return bRequests >= seen + 2; }));
  }
  b.stop();
}

TEST(StatsLoop, CyclesWithoutARequestSetTheDoneEventAndAStoppedLoopStartsAgain) {
  KivoStatsLoop loop(5ms);
  // A callback returning false is a cycle without a request; each such cycle still sets the done
  // event, so two waits in a row both succeed.
  loop.start([] { return false; });
  EXPECT_TRUE(loop.waitDone(5s));
  EXPECT_TRUE(loop.waitDone(5s));  // every cycle
  loop.stop();
  // After stop the stopping flag stays set; clearStop resets it before the loop is started again.
  EXPECT_TRUE(loop.stopping());
  loop.clearStop();
  std::promise<void> requested;
  std::atomic<bool> once{false};
  ASSERT_TRUE(loop.start([&] {
    // The promise may be set only once, so later requests are let through without setting it
    // again.
    if (!once.exchange(true)) requested.set_value();
    return true;
  }));
  EXPECT_EQ(requested.get_future().wait_for(5s), std::future_status::ready);
  loop.stop();
}

}  // namespace
}  // namespace kivo
