// The send bitrate chain on its own: receiver-estimate feedback in both forms, the receiver's
// log rule, the loss-based estimator, the controller and the video send stream's peer target.
#include "kivo_remb.h"
#include "kivo_send_bitrate.h"
#include "kivo_webrtc_log.h"
#include "recording_sinks.h"

#include <gtest/gtest.h>

#include <vector>

namespace kivo {
namespace {

using testsupport::RecordingSinks;

// Sets the log threshold used by the shared log helpers for as long as it lives and puts the
// earlier value back when it is destroyed, so one test's threshold does not carry into the next.
class ThresholdScope {
 public:
  // The earlier threshold is read in the initialiser, before the body changes it; reversed, the
  // destructor would restore the test's own level.
  explicit ThresholdScope(int32_t level) : before_(KivoGetWebRtcLogThreshold()) { KivoSetWebRtcLogThreshold(level); }
  ~ThresholdScope() { KivoSetWebRtcLogThreshold(before_); }

 private:
  int32_t before_;
};

// Drops the first four bytes of a built packet, the RTCP common header whose first two bytes the
// round-trip test checks, because the parser reads only what follows it. With two SSRCs a 28-byte
// packet leaves a 24-byte payload; the refusal rows cut or edit that payload at its own offsets,
// so the identifier sits at 8, the SSRC count at 12 and the exponent bits at 13.
std::vector<uint8_t> Payload(const std::vector<uint8_t>& packet) { return {packet.begin() + 4, packet.end()}; }

// Builds each row's packet, checks its fixed header and identifier, then parses the payload back
// and expects every field to survive. The row with 262143 shifted left by 14 needs a non-zero
// exponent and a value above 32 bits, so it checks that both directions carry 64-bit bitrates.
TEST(Remb, BothFormsAreReadAndWritten) {
  struct Row {
    bool peer;
    uint64_t bitrate;
    std::vector<uint32_t> ssrcs;
    const char* identifier;
  } rows[] = {
      {false, 1000000, {0x11223344}, "REMB"},
      {true, 400000, {0x11223344, 7}, "PEMB"},
      {true, 0, {}, "PEMB"},
      {false, 262143, {1}, "REMB"},  // the largest mantissa with exponent 0
      {false, 262143ULL << 14, {1}, "REMB"},  // beyond 32 bits
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bitrate);
    KivoRemb in;
    in.senderSsrc = 0xAABBCCDD;
    in.mediaSsrc = 0;
    in.bitrateBps = row.bitrate;
    in.ssrcs = row.ssrcs;
    in.peer = row.peer;
    const std::vector<uint8_t> packet = KivoBuildRembPacket(in);
    // 20 bytes with no SSRCs, so the peer row with an empty list gives exactly 20, and each listed
    // SSRC adds one 32-bit word.
    ASSERT_EQ(packet.size(), 20 + 4 * row.ssrcs.size());
    // 0x8F is RTCP version 2 with format 15, and 206 is the payload-specific feedback type; both
    // forms share this header and differ only in the four identifier bytes.
    EXPECT_EQ(packet[0], 0x8F);
    EXPECT_EQ(packet[1], 206);
    EXPECT_EQ(std::string(packet.begin() + 12, packet.begin() + 16), row.identifier);
    const std::vector<uint8_t> payload = Payload(packet);
    KivoRemb out;
    ASSERT_TRUE(KivoParseRemb(payload.data(), payload.size(), &out));
    EXPECT_EQ(out.peer, row.peer);
    EXPECT_EQ(out.bitrateBps, row.bitrate);
    EXPECT_EQ(out.ssrcs, row.ssrcs);
    EXPECT_EQ(out.senderSsrc, 0xAABBCCDDu);
  }
}

// Each malformed payload must be refused, leave the output untouched and log exactly one matching
// line, with the threshold held at 1 for the whole test.
TEST(Remb, RefusalsTable) {
  RecordingSinks sinks;
  ThresholdScope scope(1);
  KivoRemb remb;
  remb.bitrateBps = 500000;
  remb.ssrcs = {1, 2};
  const std::vector<uint8_t> good = Payload(KivoBuildRembPacket(remb));
  struct Row {
    std::vector<uint8_t> payload;
    const char* line;
  };
  std::vector<Row> rows;
  {
    std::vector<uint8_t> other = good;
    other[8] = 'X';  // "XEMB"
    rows.push_back({other, "REMB identifier not found, not a REMB packet."});
  }
  rows.push_back({std::vector<uint8_t>(good.begin(), good.begin() + 12), "Payload length 12 is too small for Remb packet."});
  rows.push_back({std::vector<uint8_t>(good.begin(), good.end() - 4), "Payload size 20 does not match 2 ssrcs."});
  {
    std::vector<uint8_t> more = good;
    more[12] = 3;  // three SSRCs announced, two present
    rows.push_back({more, "Payload size 24 does not match 3 ssrcs."});
  }
  {
    std::vector<uint8_t> overflow = good;
    // The upper six bits of this byte are the exponent and the lower two the top of the mantissa,
    // so 63 with those bits set cannot be held in 64 bits.
    overflow[13] = static_cast<uint8_t>((63 << 2) | 0x03);  // mantissa × 2^63 does not fit
    rows.push_back({overflow, "Invalid remb bitrate value : "});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    sinks.clear();
    KivoRemb out;
    // A sentinel value: if a refused parse wrote its partial result, this would no longer be 77.
    out.bitrateBps = 77;
    EXPECT_FALSE(KivoParseRemb(row.payload.data(), row.payload.size(), &out));
    EXPECT_EQ(out.bitrateBps, 77u);  // untouched
    EXPECT_EQ(sinks.linesWith(row.line).size(), 1u);
  }
  KivoRemb out;
  // A null payload of length 0 is refused as well, before any header is read.
  EXPECT_FALSE(KivoParseRemb(nullptr, 0, &out));
}

// Rows run in order against one receiver, so each row is judged against what the rows before it
// left remembered. From 1000000, 1074999 is ignored while 1080000 is logged, so a rise must reach
// somewhere between those two values to count. After that, 1079999 is a fall and is taken, the
// same value again is not, and 10 is a fall.
TEST(Remb, TheReceiverLogsAndRemembersOnlyLargeRisesAndAnyFall) {
  RecordingSinks sinks;
  ThresholdScope scope(1);
  KivoRembReceiver receiver;
  struct Row {
    uint32_t bitrate;
    bool logged;
    uint32_t remembered;
  } rows[] = {
      {1000000, true, 1000000}, {1050000, false, 1000000}, {1074999, false, 1000000},
      {1080000, true, 1080000}, {1079999, true, 1079999},  {1079999, false, 1079999},
      {10, true, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bitrate);
    sinks.clear();
    EXPECT_EQ(receiver.onRemb(row.bitrate), row.logged);
    EXPECT_EQ(receiver.remembered(), row.remembered);
    EXPECT_EQ(sinks.linesWith("Incoming REMB: " + std::to_string(row.bitrate)).size(), row.logged ? 1u : 0u);
  }
}

// ---- the estimator

constexpr int64_t kDefaultRtt[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// Limits of -1 in every entry; passed as the good-network limits, they make that rule never hold,
// as the first row of the good-network table shows.
constexpr float kDefaultLoss[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// Loss is in 256ths. From 1000000, loss up to 5 raises by 8 % with rounding and adds 1000, giving
// 1081000; 6 to 26 holds; from 27 the rate is scaled by (512 − loss) / 512, so 27 gives 485/512 of
// 1000000, which is 947265.
TEST(SendSideEstimator, LossRulesWithTheDefaults) {
  struct Row {
    uint8_t loss;
    uint32_t expected;
  } rows[] = {
      {0, 1081000},                                   // (1000000 × 1.08 + 0.5) + 1000
      {5, 1081000},                                   // the low-loss threshold itself
      {6, 1000000},   {26, 1000000},                  // holds
      {27, static_cast<uint32_t>((512.0f - 27) * 1000000.0 / 512)},  // lowered
      {255, static_cast<uint32_t>((512.0f - 255) * 1000000.0 / 512)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.loss));
    SendSideBandwidthEstimator e;
    e.SetBitrates(1000000, 100000, 5000000);
    e.SetSendSideConfig(false, kDefaultRtt, kDefaultLoss, KivoBweThresholds{});
    e.UpdateReceiverBlock(row.loss, 50, 10000);
    EXPECT_EQ(e.bitrate(), row.expected);
  }
}

// The raise is applied to the smallest rate seen in the last second rather than to the current
// one, so two reports within a second give the same result. Only at 2100 does 1081000 become the
// base, giving about 1167480 + 1000.
TEST(SendSideEstimator, IncreasesFromTheMinimumOfTheLastSecond) {
  SendSideBandwidthEstimator e;
  e.SetBitrates(1000000, 100000, 5000000);
  e.UpdateReceiverBlock(0, 20, 1000);
  EXPECT_EQ(e.bitrate(), 1081000u);
  // Within the same second the base is still 1000000.
  e.UpdateReceiverBlock(0, 20, 1500);
  EXPECT_EQ(e.bitrate(), 1081000u);
  // A second later the base is the raised value.
  e.UpdateReceiverBlock(0, 20, 2100);
  EXPECT_EQ(e.bitrate(), static_cast<uint32_t>(1081000.0f * 1.08f + 0.5f) + 1000);
}

// From 1000000, 100/256 loss gives 412/512 of it, which is 804687. A second cut needs both a fresh
// receiver report and 300 ms plus the 200 ms RTT since the first; 10499 misses the time by 1 ms
// and 10500 meets it.
TEST(SendSideEstimator, DecreasesOncePerReportAndNotWithin300MsPlusRtt) {
  SendSideBandwidthEstimator e;
  e.SetBitrates(1000000, 100000, 5000000);
  const uint32_t once = static_cast<uint32_t>((512.0f - 100) * 1000000.0 / 512);
  e.UpdateReceiverBlock(100, 200, 10000);
  EXPECT_EQ(e.bitrate(), once);
  e.UpdateEstimate(10600);  // no new report: no second decrease
  EXPECT_EQ(e.bitrate(), once);
  e.UpdateReceiverBlock(100, 200, 10499);  // a new report, but 499 < 300 + 200 ms
  EXPECT_EQ(e.bitrate(), once);
  e.UpdateReceiverBlock(100, 200, 10500);  // 300 + RTT have passed
  EXPECT_EQ(e.bitrate(), static_cast<uint32_t>((512.0f - 100) * static_cast<double>(once) / 512));
}

// Both estimators get no report after the one at 1000, so only their own UpdateEstimate calls are
// seen: a held rate stays held, and a raised one is not raised again once the report lies outside
// the window.
TEST(SendSideEstimator, AReportOlderThanTheWindowChangesNothing) {
  SendSideBandwidthEstimator e;
  e.SetBitrates(1000000, 100000, 5000000);
  e.UpdateReceiverBlock(10, 20, 1000);  // holds
  e.UpdateEstimate(1000 + 1799);
  EXPECT_EQ(e.bitrate(), 1000000u);
  SendSideBandwidthEstimator f;
  f.SetBitrates(1000000, 100000, 5000000);
  f.UpdateReceiverBlock(0, 20, 1000);
  const uint32_t raised = f.bitrate();
  f.UpdateEstimate(1000 + 1800 + 1000);  // outside 1.2 × 1500 ms: no further raise
  EXPECT_EQ(f.bitrate(), raised);
}

// networkGood 20 moves the low-loss limit up, so loss 20 raises by 1.5 to 1501000. speedDownRate 2
// doubles the loss in the cut, so loss 64 gives (512 − 128) / 512, which is 750000.
TEST(SendSideEstimator, ConfiguredThresholdsAndFactors) {
  SendSideBandwidthEstimator e;
  e.SetBitrates(1000000, 100000, 5000000);
  KivoBweThresholds t;
  t.networkGood = 20;
  t.networkBad = 40;
  t.speedUpRate = 1.5f;
  t.speedDownRate = 2.0f;
  e.SetSendSideConfig(false, kDefaultRtt, kDefaultLoss, t);
  e.UpdateReceiverBlock(20, 0, 1000);
  EXPECT_EQ(e.bitrate(), 1501000u);
  SendSideBandwidthEstimator f;
  f.SetBitrates(1000000, 100000, 5000000);
  f.SetSendSideConfig(false, kDefaultRtt, kDefaultLoss, t);
  f.UpdateReceiverBlock(64, 0, 1000);  // (512 − 64 × 2) / 512
  EXPECT_EQ(f.bitrate(), 750000u);
}

// Only the second entry of these arrays carries a limit: RTT 200 ms and loss 0.05. The
// good-network rule needs the switch on, the limits given, loss in 256ths below 0.05 and RTT below
// 200. When it holds, the receiver's 500000 cap no longer binds but the 1200000 maximum still
// does.
TEST(SendSideEstimator, GoodNetworkRuleTable) {
  const int64_t rtt[10] = {-1, 200, -1, -1, -1, -1, -1, -1, -1, -1};
  const float loss[10] = {-1, 0.05f, -1, -1, -1, -1, -1, -1, -1, -1};
  struct Row {
    bool on;
    bool limits;
    uint8_t fractionLoss;
    int64_t rttMs;
    bool good;
  } rows[] = {
      {true, false, 0, 10, false},   // the defaults never hold
      {false, true, 0, 10, false},   // switch off
      {true, true, 0, 10, true},
      {true, true, 12, 10, true},    // 12/256 < 0.05
      {true, true, 13, 10, false},   // 13/256 ≥ 0.05
      {true, true, 0, 200, false},   // RTT not below the limit
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.on << row.limits << int(row.fractionLoss) << " " << row.rttMs);
    SendSideBandwidthEstimator e;
    e.SetBitrates(1000000, 300000, 1200000);
    e.SetSendSideConfig(row.on, row.limits ? rtt : kDefaultRtt, row.limits ? loss : kDefaultLoss, KivoBweThresholds{});
    e.UpdateReceiverEstimate(0, 500000);  // a receiver cap
    e.UpdateReceiverBlock(row.fractionLoss, row.rttMs, 1000);
    EXPECT_EQ(e.GoodNetwork(), row.good);
    if (row.good) {
      EXPECT_GT(e.bitrate(), 500000u);    // the receiver cap is lifted
      EXPECT_LE(e.bitrate(), 1200000u);   // the maximum is not
    } else {
      EXPECT_LE(e.bitrate(), 500000u);
    }
  }
  // The minimum holds on a good network too.
  SendSideBandwidthEstimator e;
  e.SetBitrates(310000, 300000, 1200000);
  const int64_t rttHigh[10] = {-1, 200, -1, -1, -1, -1, -1, -1, -1, -1};
  // A loss limit of 1.1 is above any fraction in 256ths, so even 255/256 counts as a good network.
  // The cut to 257/512 of 310000, about 155605, is then lifted back to the 300000 minimum.
  const float lossAll[10] = {-1, 1.1f, -1, -1, -1, -1, -1, -1, -1, -1};
  e.SetSendSideConfig(true, rttHigh, lossAll, KivoBweThresholds{});
  e.UpdateReceiverBlock(255, 10, 1000);
  EXPECT_TRUE(e.GoodNetwork());
  EXPECT_EQ(e.bitrate(), 300000u);
  // And the maximum: repeated raises stop at it.
  for (int64_t t = 2000; t < 30000; t += 1000) e.UpdateReceiverBlock(0, 10, t);
  EXPECT_EQ(e.bitrate(), 1200000u);
}

// ---- the controller and the video send stream's target

struct RecordingObserver : KivoNetworkObserver {
  void OnNetworkChanged(uint32_t bitrate, uint8_t loss, int64_t rtt) override {
    network.push_back(bitrate);
    lastLoss = loss;
    lastRtt = rtt;
  }
  void OnPeerNetworkChanged(uint32_t bitrate) override { peers.push_back(bitrate); }
  std::vector<uint32_t> network, peers;
  uint8_t lastLoss = 0;
  int64_t lastRtt = 0;
};

// Peer announcements are clamped to the minimum and maximum given to setSendVideoBitrate, so 50000
// becomes 300000 and 9000000 becomes 5000000. Nothing is passed on when the announcement arrives;
// Process passes it on, and the same value announced again is not passed on a second time.
TEST(SendBitrateController, PeerAnnouncementsAreClampedAndForwardedOnce) {
  struct Row {
    uint32_t announced;
    uint32_t peer;
  } rows[] = {{50000, 300000}, {400000, 400000}, {9000000, 5000000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.announced);
    RecordingObserver observer;
    SendBitrateController controller(&observer);
    controller.setSendVideoBitrate(800000, 300000, 5000000);
    const size_t networkBefore = observer.network.size();
    controller.OnReceivedEstimatedBitrate(row.announced, true, 1000);
    EXPECT_EQ(controller.peerBitrate(), row.peer);
    EXPECT_TRUE(observer.peers.empty());  // nothing at the announcement itself
    EXPECT_EQ(observer.network.size(), networkBefore);
    controller.Process(1010);
    controller.OnReceivedEstimatedBitrate(row.announced, true, 1020);  // the same again
    controller.Process(1030);
    EXPECT_EQ(observer.peers, std::vector<uint32_t>{row.peer});
  }
}

// Without the peer flag the estimate caps the network rate at once, with no Process call, and the
// peer bitrate stays 0.
TEST(SendBitrateController, AnOrdinaryReceiverEstimateCapsTheEstimate) {
  RecordingObserver observer;
  SendBitrateController controller(&observer);
  controller.setSendVideoBitrate(800000, 300000, 5000000);
  ASSERT_FALSE(observer.network.empty());
  EXPECT_EQ(observer.network.back(), 800000u);
  controller.OnReceivedEstimatedBitrate(500000, false, 1000);
  EXPECT_EQ(observer.network.back(), 500000u);
  EXPECT_EQ(controller.peerBitrate(), 0u);
}

// A start of 0 keeps the earlier start of 800000 while the minimum and maximum are replaced. Each
// call logs a start and a finish line; exactly one line shows the configuration with start 800000
// and maximum 5000000.
TEST(SendBitrateController, SendVideoBitrateWithStartZeroKeepsThePreviousStart) {
  RecordingSinks sinks;
  ThresholdScope scope(2);
  SendBitrateController controller;
  controller.setSendVideoBitrate(800000, 300000, 5000000);
  controller.setSendVideoBitrate(0, 300000, 4000000);
  const SendBitrateController::Snapshot s = controller.snapshot();
  EXPECT_EQ(s.start, 800000);
  EXPECT_EQ(s.max, 4000000);
  EXPECT_EQ(s.bitrate, 800000u);
  EXPECT_EQ(sinks.linesWith("WebRtcVideoChannel2::SetSendVideoBitrate is start.").size(), 2u);
  EXPECT_EQ(sinks.linesWith("start_br_bps:0 min_br_bps:300000 max_br_bps:4000000").size(), 1u);
  EXPECT_EQ(sinks.linesWith("bitrate_config_, start_bitrate_bps:800000 min_bitrate_bps:300000 "
                            "max_bitrate_bps:5000000")
                .size(),
            1u);
  EXPECT_EQ(sinks.linesWith("WebRtcVideoChannel2::SetSendVideoBitrate is finish.").size(), 2u);
}

// Bitrates never set (the service's join reply named none): reports of a clean network must not
// turn "no estimate" into 1000 bits/s for the encoder.
TEST(SendBitrateController, ReportsBeforeAnyBitratesLeaveTheEncoderAlone) {
  // Five clean reports with Process after each reach the observer zero times, and the bitrate
  // stays 0 rather than being raised from zero.
  RecordingObserver observer;
  SendBitrateController controller(&observer);
  for (int64_t now = 1000; now <= 5000; now += 1000) {
    controller.OnReceiverReport(0, 20, now);
    controller.Process(now + 500);
  }
  EXPECT_TRUE(observer.network.empty());
  EXPECT_EQ(controller.snapshot().bitrate, 0u);
  // Once the bitrates arrive the rules apply from their start.
  controller.setSendVideoBitrate(800000, 300000, 5000000);
  controller.OnReceiverReport(0, 20, 6000);
  ASSERT_FALSE(observer.network.empty());
  // The first report after the bitrates are set raises from their start: 800000 × 1.08 + 1000
  // gives 865000.
  EXPECT_EQ(observer.network.back(), static_cast<uint32_t>(800000 * 1.08f + 0.5f) + 1000);
}

// 51/256 is above the 26 hold limit, so the rate drops to 461/512 of 1000000, which is 900390. The
// loss and RTT reach the observer unchanged.
TEST(SendBitrateController, ReceiverReportsDriveTheEstimate) {
  RecordingObserver observer;
  SendBitrateController controller(&observer);
  controller.setSendVideoBitrate(1000000, 300000, 5000000);
  controller.OnReceiverReport(51, 40, 1000);  // 20 % loss
  EXPECT_EQ(observer.network.back(), static_cast<uint32_t>((512.0f - 51) * 1000000.0 / 512));
  EXPECT_EQ(observer.lastLoss, 51);
  EXPECT_EQ(observer.lastRtt, 40);
}

// Compares all three fields so that whole recorded calls can be checked with one equality
// expectation.
struct EncoderCall {
  uint32_t target;
  uint8_t loss;
  int64_t rtt;
  bool operator==(const EncoderCall& o) const { return target == o.target && loss == o.loss && rtt == o.rtt; }
};

// The encoder gets the lower of the bandwidth target and the peer target, kept within 300000 to
// 5000000, together with the loss and RTT of the last bandwidth update. A call is made only when
// that result changes, which is why repeating 300000 adds no call. encoderTargetRate keeps the
// bandwidth value, 800000, even while 300000 is passed on.
TEST(VideoSendTarget, PeerTargetRules) {
  RecordingSinks sinks;
  ThresholdScope scope(3);
  std::vector<EncoderCall> calls;
  KivoVideoSendTarget target(300000, 5000000,
                             [&](uint32_t bps, uint8_t loss, int64_t rtt) { calls.push_back({bps, loss, rtt}); });
  // An announcement below the encoder minimum before any bandwidth update: the clamped
  // announcement, with loss 0 and RTT 0.
  target.OnPeerNetworkChanged(50000);
  EXPECT_EQ(target.peerTarget(), 300000u);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (EncoderCall{300000, 0, 0}));
  EXPECT_EQ(sinks.linesWith("VideoSendStreamImpl::OnPeerNetworkChanged:recevie peer targe bitreate:300000,"
                            "encoder_target_rate_bps_: 0,peer_target_bps_:300000, finally encoder_target_bps:300000")
                .size(),
            1u);
  // The same value again changes nothing.
  target.OnPeerNetworkChanged(300000);
  EXPECT_EQ(calls.size(), 1u);
  // A bandwidth update is capped by the peer target.
  target.OnBitrateUpdated(800000, 12, 60, 0);
  EXPECT_EQ(calls.back(), (EncoderCall{300000, 12, 60}));
  EXPECT_EQ(target.encoderTargetRate(), 800000u);
  // A higher announcement leaves the encoder at the bandwidth's target; a lower one lowers it.
  target.OnPeerNetworkChanged(1000000);
  EXPECT_EQ(calls.back(), (EncoderCall{800000, 12, 60}));
  target.OnPeerNetworkChanged(400000);
  EXPECT_EQ(calls.back(), (EncoderCall{400000, 12, 60}));
  EXPECT_EQ(target.reportedTarget(), 400000u);
  target.OnBitrateUpdated(900000, 0, 30, 0);
  EXPECT_EQ(calls.back(), (EncoderCall{400000, 0, 30}));
  EXPECT_EQ(sinks.linesWith("VideoSendStreamImpl::OnBitrateUpdated:gcc target bitreate900000,"
                            "encoder_target_rate_bps_: 900000,peer_target_bps_:400000, finally encoder_target_bps:400000")
                .size(),
            1u);
  // Without an announcement the target is the bandwidth's, limited to the encoder maximum.
  KivoVideoSendTarget plain(300000, 1000000, [&](uint32_t bps, uint8_t loss, int64_t rtt) {
    calls.push_back({bps, loss, rtt});
  });
  plain.OnBitrateUpdated(2000000, 0, 0, 0);
  // With no announcement the target is min(2000000, 1000000), the second object's maximum.
  EXPECT_EQ(calls.back().target, 1000000u);
}

// The bridge forwards the controller's observer calls into the send target, so the controller's
// repeat filter and the target's minimum rule are exercised together. Two identical announcements
// produce one peer call, and the encoder ends at min(800000, 400000).
TEST(VideoSendTarget, TheControllerFeedsTheTargetThroughItsObserver) {
  // The chain as the engine wires it: the same announcement twice reaches the stream once.
  std::vector<EncoderCall> calls;
  KivoVideoSendTarget target(300000, 5000000,
                             [&](uint32_t bps, uint8_t loss, int64_t rtt) { calls.push_back({bps, loss, rtt}); });
  struct Bridge : KivoNetworkObserver {
    KivoVideoSendTarget* t;
    int peers = 0;
    void OnNetworkChanged(uint32_t b, uint8_t l, int64_t r) override { t->OnBitrateUpdated(b, l, r, 0); }
    void OnPeerNetworkChanged(uint32_t b) override {
      ++peers;
      t->OnPeerNetworkChanged(b);
    }
  } bridge;
  bridge.t = &target;
  SendBitrateController controller(&bridge);
  controller.setSendVideoBitrate(800000, 300000, 5000000);
  EXPECT_EQ(calls.back().target, 800000u);
  for (int i = 0; i < 2; ++i) {
    controller.OnReceivedEstimatedBitrate(400000, true, 1000 + i);
    controller.Process(1000 + i);
  }
  EXPECT_EQ(bridge.peers, 1);
  EXPECT_EQ(calls.back().target, 400000u);
}

}  // namespace
}  // namespace kivo
