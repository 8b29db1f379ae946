// Audio FlexFEC on its own: the flexfec-03 packet against a hand-built one, the generator's groups
// and counts, the sender-creation checks, the receiver against hostile packets, and the
// description lines.
#include "kivo_flexfec.h"
#include "kivo_flexfec_sdp.h"
#include "kivo_log.h"
#include "kivo_webrtc_log.h"
#include "recording_sinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace kivo;
using namespace kivo::testsupport;

namespace {

// The expected log lines below print these two SSRCs in decimal, as 287454020 (audio) and
// 1432778632 (FEC).
constexpr uint32_t kAudioSsrc = 0x11223344;
constexpr uint32_t kFecSsrc = 0x55667788;

// The stack's lines from info on, recorded for the scope.
struct StackLines {
  // The previous threshold is kept and restored in the destructor, so a table that makes a
  // StackLines for each row leaves no changed threshold behind.
  StackLines() : before(KivoGetWebRtcLogThreshold()) { KivoSetWebRtcLogThreshold(2); }
  ~StackLines() { KivoSetWebRtcLogThreshold(before); }
  // Callers pass whole lines and fragments such as "Generate FlexFECSender" alike, and count the
  // recorded lines that match.
  size_t count(const std::string& text) { return sinks.linesWith(text).size(); }
  int32_t before;
  RecordingSinks sinks{KIVO_INFO};
};

// Builds a 12-byte RTP header in network byte order: 0x80 is version 2 with no padding, no
// extension and no CSRCs, and the second byte is the marker bit above the payload type. For
// example, seq 10 becomes bytes 0x00 0x0a. The payload follows directly.
std::vector<uint8_t> Rtp(uint16_t seq, uint32_t ts, bool marker, std::vector<uint8_t> payload, uint8_t pt = 111,
                         uint32_t ssrc = kAudioSsrc) {
  std::vector<uint8_t> p = {0x80,
                            static_cast<uint8_t>((marker ? 0x80 : 0) | pt),
                            static_cast<uint8_t>(seq >> 8),
                            static_cast<uint8_t>(seq),
                            static_cast<uint8_t>(ts >> 24),
                            static_cast<uint8_t>(ts >> 16),
                            static_cast<uint8_t>(ts >> 8),
                            static_cast<uint8_t>(ts),
                            static_cast<uint8_t>(ssrc >> 24),
                            static_cast<uint8_t>(ssrc >> 16),
                            static_cast<uint8_t>(ssrc >> 8),
                            static_cast<uint8_t>(ssrc)};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// A FEC packet around a body: RTP header of the FEC stream.
std::vector<uint8_t> FecPacket(const std::vector<uint8_t>& body, uint16_t seq = 1) {
  // The FEC stream uses payload type 118, timestamp 0 and kFecSsrc, the only SSRC the test
  // receiver takes FEC packets from.
  return Rtp(seq, 0, false, body, 118, kFecSsrc);
}

struct Rebuilt {
  std::vector<std::vector<uint8_t>> packets;
  // The callback captures this, so a Rebuilt is never copied; a copy's receiver would push into
  // the original's vector.
  KivoFlexfecReceiver receiver{kFecSsrc, kAudioSsrc, [this](std::vector<uint8_t> p) { packets.push_back(p); }};
};

}  // namespace

TEST(FlexfecPacket, HandBuiltPacketMatchesTheWriterByteForByte) {
  const auto a = Rtp(10, 960, false, {0x01, 0x02, 0x03});
  const auto b = Rtp(11, 1920, true, {0x0a, 0x0b, 0x0c, 0x0d, 0x0e});
  // Written by hand from the packet format: recovery fields are the XOR of the two packets.
  const std::vector<uint8_t> expected = {
      0x00,                    // R=0 F=0, P/X/CC recovery (V bits cancel, cleared)
      0x80,                    // M|PT recovery: 0x6f ^ 0xef
      0x00, 0x06,              // length recovery: 3 ^ 5
      0x00, 0x00, 0x04, 0x40,  // TS recovery: 0x3c0 ^ 0x780
      0x01, 0x00, 0x00, 0x00,  // SSRCCount 1, reserved
      0x11, 0x22, 0x33, 0x44,  // SSRC_i
      0x00, 0x0a,              // SN base_i
      0xe0, 0x00,              // k=1, mask bits 0 and 1
      0x0b, 0x09, 0x0f, 0x0d, 0x0e,  // payload XOR, the shorter packet padded with zeros
  };
  // The writer takes the protected SSRC, the base sequence number and the packets in order. Each
  // mask bit is an offset from that base, so packets 10 and 11 set bits 0 and 1.
  EXPECT_EQ(KivoWriteFlexfecBody(kAudioSsrc, 10, {&a, &b}), expected);

  KivoFlexfecHeader header;
  // headerSize 20 counts 8 bytes of recovery fields, 4 of SSRC count and reserved, 4 of SSRC, 2 of
  // SN base and 2 of mask. payloadSize is the longer protected payload, 5.
  ASSERT_TRUE(KivoReadFlexfecBody(expected.data(), expected.size(), &header));
  EXPECT_EQ(header.headerSize, 20u);
  EXPECT_EQ(header.protectedSsrc, kAudioSsrc);
  EXPECT_EQ(header.snBase, 10);
  EXPECT_EQ(header.offsets, (std::vector<uint16_t>{0, 1}));
  EXPECT_EQ(header.payloadSize, 5u);

  // Either packet lost: the other and the FEC packet give it back exactly (marker included).
  for (int lost = 0; lost < 2; ++lost) {
    // A fresh receiver for each case: the kept packet arrives first, so the FEC packet completes
    // recovery as soon as it arrives.
    Rebuilt r;
    const auto& kept = lost == 0 ? b : a;
    r.receiver.onMediaPacket(kept.data(), kept.size());
    const auto fec = FecPacket(expected);
    ASSERT_TRUE(r.receiver.onFecPacket(fec.data(), fec.size()));
    ASSERT_EQ(r.packets.size(), 1u) << lost;
    EXPECT_EQ(r.packets[0], lost == 0 ? a : b) << lost;
    // Nothing more once the group is whole, and a repeated FEC packet rebuilds nothing twice.
    ASSERT_TRUE(r.receiver.onFecPacket(fec.data(), fec.size()));
    EXPECT_EQ(r.packets.size(), 1u);
  }
}

TEST(FlexfecPacket, LongMasksRoundTrip) {
  struct Row {
    uint16_t far;
    size_t header;
  };
  // Each row pairs the last packet's offset with the header size the writer must choose: offset 14
  // still fits 20 bytes, 15 needs 24, 45 still fits 24, 46 needs 32, and 108 fits 32.
  for (const Row& row : {Row{14, 20}, Row{15, 24}, Row{45, 24}, Row{46, 32}, Row{108, 32}}) {
    const uint16_t base = 65530;  // across the wrap of the sequence numbers
    const auto first = Rtp(base, 100, true, {1, 2, 3, 4});
    // The sequence number wraps: for far 14, 65530 + 14 gives 8, and the reader must still map
    // offset 14 back to 8.
    const auto last = Rtp(static_cast<uint16_t>(base + row.far), 200, true, {9, 8});
    const auto body = KivoWriteFlexfecBody(kAudioSsrc, base, {&first, &last});
    KivoFlexfecHeader header;
    ASSERT_TRUE(KivoReadFlexfecBody(body.data(), body.size(), &header)) << row.far;
    EXPECT_EQ(header.headerSize, row.header) << row.far;
    EXPECT_EQ(header.offsets, (std::vector<uint16_t>{0, row.far}));
    Rebuilt r;
    // Only the first packet is delivered, so the last one must be rebuilt through the long mask.
    r.receiver.onMediaPacket(first.data(), first.size());
    const auto fec = FecPacket(body);
    r.receiver.onFecPacket(fec.data(), fec.size());
    ASSERT_EQ(r.packets.size(), 1u) << row.far;
    EXPECT_EQ(r.packets[0], last);
  }
}

TEST(FlexfecPacket, RtpHeaderReaderTable) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
    size_t header;
    size_t payload;
  };
  auto base = Rtp(1, 2, false, {0xaa, 0xbb, 0xcc, 0xdd});
  auto withCsrc = base;
  withCsrc[0] = 0x81;  // one CSRC: 4 of the 4 payload bytes
  auto tooManyCsrc = base;
  // 0x82 declares two CSRCs, 8 bytes after the fixed header, but only 4 bytes follow it.
  tooManyCsrc[0] = 0x82;
  auto extension = Rtp(1, 2, false, {0xbe, 0xde, 0x00, 0x01, 1, 2, 3, 4, 0x55});
  // 0x90 sets the X bit. The payload begins with a 0xBEDE extension header of length 1 word, so
  // the header is 12 + 4 + 4 = 20 bytes and leaves the one byte 0x55.
  extension[0] = 0x90;
  auto longExtension = extension;
  // Byte 15 is the low byte of the extension length: 9 words need 36 bytes, more than the 21-byte
  // packet holds.
  longExtension[15] = 0x09;
  auto padding = Rtp(1, 2, false, {0xaa, 0x00, 0x02});
  // 0xa0 sets the P bit; the last byte, 2, marks the 0x00 and itself as padding, which leaves the
  // payload 0xaa.
  padding[0] = 0xa0;
  auto paddingTooLong = padding;
  // A padding count of 9 exceeds the 3 bytes after the header.
  paddingTooLong.back() = 0x09;
  auto paddingZero = padding;
  paddingZero.back() = 0x00;
  auto version1 = base;
  // 0x40 puts 1 in the version bits, so the reader refuses the packet before parsing further.
  version1[0] = 0x40;
  const std::vector<Row> rows = {
      {"plain", base, true, 12, 4},
      {"one csrc", withCsrc, true, 16, 0},
      {"csrcs past the end", tooManyCsrc, false, 0, 0},
      {"extension", extension, true, 20, 1},
      {"extension past the end", longExtension, false, 0, 0},
      {"padding", padding, true, 12, 1},
      {"padding past the header", paddingTooLong, false, 0, 0},
      {"padding of zero", paddingZero, false, 0, 0},
      {"version 1", version1, false, 0, 0},
      {"short", std::vector<uint8_t>(base.begin(), base.begin() + 11), false, 0, 0},
  };
  for (const Row& row : rows) {
    KivoRtpHeader h;
    ASSERT_EQ(KivoReadRtpHeader(row.bytes.data(), row.bytes.size(), &h), row.ok) << row.name;
    if (!row.ok) continue;
    EXPECT_EQ(h.headerSize, row.header) << row.name;
    EXPECT_EQ(h.payloadSize, row.payload) << row.name;
  }
}

namespace {

struct GroupRun {
  std::vector<std::vector<uint8_t>> media;
  std::vector<std::vector<uint8_t>> fec;
  std::vector<size_t> fecAfter;  // for each FEC packet, how many media packets preceded it
};

// Feeds n marked audio packets (as the sending step marks them) and collects the FEC packets in
// the order they became available.
GroupRun Feed(KivoFlexfecSender& sender, int n) {
  GroupRun run;
  for (int i = 0; i < n; ++i) {
    // Payload sizes vary from 20 to 79 bytes (i = 9 gives 20 + 63 % 60 = 23), so the XOR must
    // cover packets of unequal length.
    std::vector<uint8_t> payload(20 + (i * 7) % 60);
    for (size_t k = 0; k < payload.size(); ++k) payload[k] = static_cast<uint8_t>(i * 31 + k);
    // Each packet is marked and timestamps step by 960, the way the sending step hands packets
    // over.
    run.media.push_back(Rtp(static_cast<uint16_t>(1000 + i), 960u * i, true, payload));
    sender.addPacketAndGenerateFec(run.media.back().data(), run.media.back().size());
    // The sender is polled after every packet, so fecAfter records exactly when each FEC packet
    // became available.
    if (sender.fecAvailable()) {
      for (auto& p : sender.getFecPackets()) {
        run.fec.push_back(p);
        run.fecAfter.push_back(run.media.size());
      }
    }
  }
  return run;
}

// Fills every field the sender's creation checks require; the creation test's five rows each undo
// one of them.
KivoVoiceChannelConfig SendConfig(int32_t rate, int32_t frames, bool bursty = false) {
  KivoVoiceChannelConfig c;
  c.sendStream = true;
  c.audioSsrc = kAudioSsrc;
  c.flexfecSsrc = kFecSsrc;
  c.flexfecPayloadType = 118;
  c.enableAudioFlexfec = true;
  c.audioFlexfecRate = rate;
  c.audioFlexfecMaxFrames = frames;
  // bursty sets the mode that the parameter line prints as mask_type 1.
  c.audioFlexfecMode = bursty;
  return c;
}

}  // namespace

TEST(FlexfecGenerator, GroupsCountsAndSingleLossesTable) {
  struct Row {
    int32_t rate;
    int32_t frames;
    bool bursty;
    size_t group;      // audio packets per group
    size_t perGroup;   // FEC packets per group
    const char* line;  // the line of the parameters (or the warning)
  };
  // A rate maps to a factor out of 255, matching rate×255/100 rounded down, with 255 as the cap.
  // frames is clamped into 1..48 and a warning is printed when clamped. Each group holds the
  // clamped number of packets, and its FEC count follows KivoFecPacketCount: 8 frames at factor
  // 127 give (1016 + 128) / 256 = 4.
  const std::vector<Row> rows = {
      {100, 4, false, 4, 4, "FlexFEC is enabled, flexfec rate:255 max_fec_frames: 4 mask_type: 0"},
      {100, 4, true, 4, 4, "FlexFEC is enabled, flexfec rate:255 max_fec_frames: 4 mask_type: 1"},
      {0, 4, false, 4, 0, "FlexFEC is enabled, flexfec rate:0 max_fec_frames: 4 mask_type: 0"},
      {100, 100, false, 48, 48, "max_fec_frames:100exceed max flexfec max fec frames 48 ."},
      {100, -3, false, 1, 1, "max_fec_frames:-3less than min flexfec max fec frames 1."},
      {300, 4, false, 4, 4, "FlexFEC rate exceed max flexfec rate 255 ."},
      {50, 4, false, 4, 2, "FlexFEC is enabled, flexfec rate:127 max_fec_frames: 4 mask_type: 0"},
      {50, 8, true, 8, 4, "FlexFEC is enabled, flexfec rate:127 max_fec_frames: 8 mask_type: 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    StackLines lines;
    int64_t now = 5000;
    // The clock always returns 5000, so each FEC timestamp is the sender's offset plus 90 × 5000,
    // whatever the audio timestamps were.
    auto sender = KivoMaybeCreateAudioFlexfecSender(SendConfig(row.rate, row.frames, row.bursty), [&] { return now; });
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(lines.count(row.line), 1u);
    EXPECT_EQ(lines.count("Generate FlexFECSender ssrc : 1432778632 payload_type: 118 protected_media_ssrc: 287454020"),
              1u);
    // Three full groups, so every group closes and emits its FEC packets.
    const int n = static_cast<int>(row.group) * 3;
    const GroupRun run = Feed(*sender, n);
    ASSERT_EQ(run.fec.size(), row.perGroup * 3);
    // FEC packets follow exactly the last packet of each group.
    for (size_t j = 0; j < run.fec.size(); ++j) EXPECT_EQ(run.fecAfter[j], (j / row.perGroup + 1) * row.group) << j;
    // Their own stream: payload type 118, the FEC SSRC, no marker, consecutive numbers from a
    // start in 1..32767, 90-kHz time stamps.
    for (size_t j = 0; j < run.fec.size(); ++j) {
      KivoRtpHeader h;
      ASSERT_TRUE(KivoReadRtpHeader(run.fec[j].data(), run.fec[j].size(), &h));
      EXPECT_EQ(h.payloadType, 118);
      EXPECT_EQ(h.ssrc, kFecSsrc);
      EXPECT_FALSE(h.marker);
      EXPECT_EQ(h.headerSize, 12u);
      EXPECT_EQ(h.timestamp, sender->timestampOffset() + 90u * 5000u);
      if (j == 0) {
        EXPECT_GE(h.sequenceNumber, 1);
        EXPECT_LE(h.sequenceNumber, 32767);
      } else {
        KivoRtpHeader previous;
        KivoReadRtpHeader(run.fec[j - 1].data(), run.fec[j - 1].size(), &previous);
        EXPECT_EQ(h.sequenceNumber, static_cast<uint16_t>(previous.sequenceNumber + 1));
      }
    }
    // Rate 0 emits no FEC, so there is nothing to rebuild from.
    if (row.perGroup == 0) continue;
    // Any single loss in a group is rebuilt from the rest of the group and its FEC packets.
    for (size_t g = 0; g < 3; ++g) {
      for (size_t lost = 0; lost < row.group; ++lost) {
        Rebuilt r;
        // Every position of every group is dropped in turn. The rest of the group comes first,
        // then all of the group's FEC packets, and exactly the missing packet must come back.
        for (size_t i = 0; i < row.group; ++i) {
          const auto& p = run.media[g * row.group + i];
          if (i != lost) r.receiver.onMediaPacket(p.data(), p.size());
        }
        for (size_t j = 0; j < row.perGroup; ++j) {
          const auto& f = run.fec[g * row.perGroup + j];
          r.receiver.onFecPacket(f.data(), f.size());
        }
        ASSERT_EQ(r.packets.size(), 1u) << "group " << g << " lost " << lost;
        EXPECT_EQ(r.packets[0], run.media[g * row.group + lost]);
      }
    }
  }
}

TEST(FlexfecGenerator, PacketCountRuleAndFactorTable) {
  // At factor 255 the count equals the group size: (4×255 + 128) / 256 = 4.
  EXPECT_EQ(KivoFecPacketCount(4, 255), 4u);
  EXPECT_EQ(KivoFecPacketCount(48, 255), 48u);
  EXPECT_EQ(KivoFecPacketCount(4, 1), 1u);  // at least one while the factor is not 0
  EXPECT_EQ(KivoFecPacketCount(4, 0), 0u);
  EXPECT_EQ(KivoFecPacketCount(10, 64), 3u);  // (640 + 128) / 256
  struct Row {
    int32_t rate;
    int32_t factor;
    bool warning;
  };
  // Rates above 100 give 255 and a warning; rates up to 100 never warn.
  for (const Row& row : {Row{0, 0, false}, Row{1, 2, false}, Row{50, 127, false}, Row{99, 252, false},
                         Row{100, 255, false}, Row{101, 255, true}, Row{199, 255, true}, Row{200, 255, true},
                         Row{300, 255, true}}) {
    StackLines lines;
    EXPECT_EQ(KivoFlexfecFactorForRate(row.rate), row.factor) << row.rate;
    EXPECT_EQ(lines.count("FlexFEC rate exceed max flexfec rate 255 ."), row.warning ? 1u : 0u) << row.rate;
  }
}

TEST(FlexfecSender, TheFiveCreationChecksGiveTheirLinesAndNoSender) {
  struct Row {
    KivoVoiceChannelConfig config;
    const char* line;
  };
  auto off = SendConfig(100, 4);
  off.enableAudioFlexfec = false;
  auto receive = SendConfig(100, 4);
  receive.sendStream = false;
  auto noAudio = SendConfig(100, 4);
  noAudio.audioSsrc = 0;
  auto noFec = SendConfig(100, 4);
  noFec.flexfecSsrc = 0;
  auto noPt = SendConfig(100, 4);
  noPt.flexfecPayloadType = -1;
  const std::vector<Row> rows = {
      {off, "Audio FlexFEC is disable."},
      {receive, "FlexFEC is enabled, but it is not voice send stream. Therefore disabling FlexFEC."},
      {noAudio, "FlexFEC is enabled, but no protected media SSRC given. Therefore disabling FlexFEC."},
      {noFec, "FlexFEC is enabled, but no flexfec_ssrc given. Therefore disabling FlexFEC."},
      {noPt, "FlexFEC is enabled, but no flexfec_payload_type given. Therefore disabling FlexFEC."},
  };
  for (const Row& row : rows) {
    StackLines lines;
    // The creation call without a clock must still refuse, and print no creation line.
    EXPECT_EQ(KivoMaybeCreateAudioFlexfecSender(row.config), nullptr) << row.line;
    EXPECT_EQ(lines.count(row.line), 1u) << row.line;
    EXPECT_EQ(lines.count("Generate FlexFECSender"), 0u) << row.line;
  }
  // The checks go in order: with everything missing, the first one speaks alone.
  StackLines lines;
  // A default config with only the flag set fails every check, yet exactly one disabling line
  // appears, the send-stream one, so creation stops at the first check that fails.
  KivoVoiceChannelConfig none;
  none.enableAudioFlexfec = true;
  EXPECT_EQ(KivoMaybeCreateAudioFlexfecSender(none), nullptr);
  EXPECT_EQ(lines.count("Therefore disabling FlexFEC."), 1u);
  EXPECT_EQ(lines.count("not voice send stream"), 1u);
}

TEST(FlexfecReceiver, HostilePacketsRebuildNothingOversized) {
  const auto a = Rtp(10, 960, false, {1, 2, 3});
  const auto b = Rtp(11, 1920, true, {4, 5, 6, 7, 8});
  // Byte positions in this body follow the hand-built layout: 0 holds the R and F bits, 2–3 the
  // length recovery, 8 the SSRC count, 15 the SSRC's last byte, and 18–19 the start of the mask.
  const auto good = KivoWriteFlexfecBody(kAudioSsrc, 10, {&a, &b});
  struct Row {
    const char* name;
    std::vector<uint8_t> body;
  };
  auto edit = [&](std::function<void(std::vector<uint8_t>&)> f) {
    auto body = good;
    f(body);
    return body;
  };
  // The mask rows clear the top bit of a mask chunk, so the reader expects a longer mask than the
  // bytes hold (24 or 32). The oversized row pads to 1600 bytes, and the last row recovers a CSRC
  // count of 15.
  const std::vector<Row> rows = {
      {"no ssrc", edit([](auto& b) { b[8] = 0; })},
      {"two ssrcs", edit([](auto& b) { b[8] = 2; })},
      {"255 ssrcs", edit([](auto& b) { b[8] = 255; })},
      {"R bit", edit([](auto& b) { b[0] |= 0x80; })},
      {"F bit", edit([](auto& b) { b[0] |= 0x40; })},
      {"empty mask", edit([](auto& b) { b[18] = 0x80, b[19] = 0; })},
      {"46-bit mask cut off", edit([](auto& b) { b[18] = 0x60, b.resize(22); })},
      {"109-bit mask cut off", edit([](auto& b) { b.resize(30), b[18] = 0x60, b[20] = 0, b[21] = 0, b[22] = 0, b[23] = 0; })},
      {"header cut off", std::vector<uint8_t>(good.begin(), good.begin() + 15)},
      {"length recovery past the payload", edit([](auto& b) { b[2] = 0xff, b[3] = 0xf0; })},
      {"length recovery one past the payload", edit([](auto& b) { b[3] = 3; })},  // 3 ^ 5 = 6 > 5
      {"other protected ssrc", edit([](auto& b) { b[15] ^= 1; })},
      {"payload shorter than a protected packet", std::vector<uint8_t>(good.begin(), good.begin() + 22)},
      {"oversized payload", edit([](auto& b) { b.resize(1600, 0); })},
      {"csrc count recovered past the packet", edit([](auto& b) { b[0] = 0x0f; })},
  };
  for (const Row& row : rows) {
    Rebuilt r;
    // b is delivered first so that, without the damage, a would be rebuilt from each row.
    r.receiver.onMediaPacket(b.data(), b.size());
    const auto fec = FecPacket(row.body);
    r.receiver.onFecPacket(fec.data(), fec.size());
    // Any packet that does come out is checked for shape and size first, so a failing row shows
    // what was wrong before the emptiness check fails.
    for (const auto& p : r.packets) {
      // Whatever is rebuilt is a readable RTP packet of the protected SSRC within the bound.
      KivoRtpHeader h;
      EXPECT_TRUE(KivoReadRtpHeader(p.data(), p.size(), &h)) << row.name;
      EXPECT_LE(p.size(), kFlexfecMaxPacketSize) << row.name;
    }
    EXPECT_TRUE(r.packets.empty()) << row.name;
    EXPECT_EQ(r.receiver.counters().recovered, 0u) << row.name;
  }
  // FEC packets of another SSRC and garbage are refused.
  Rebuilt r;
  // A well-formed body on the wrong FEC SSRC is refused like a 7-byte fragment or a null pointer.
  const auto other = Rtp(1, 0, false, good, 118, kFecSsrc + 1);
  EXPECT_FALSE(r.receiver.onFecPacket(other.data(), other.size()));
  const std::vector<uint8_t> junk(7, 0xff);
  EXPECT_FALSE(r.receiver.onFecPacket(junk.data(), junk.size()));
  EXPECT_FALSE(r.receiver.onFecPacket(nullptr, 0));
  r.receiver.onMediaPacket(nullptr, 0);
  // malformedFec ends at 3 after these four refused inputs.
  EXPECT_EQ(r.receiver.counters().malformedFec, 3u);
}

TEST(FlexfecReceiver, WaitingFecIsBoundedAndOldLossesAreNotRebuilt) {
  Rebuilt r;
  // 200 FEC packets each missing two packets: at most kMaxPendingFec wait.
  for (uint16_t i = 0; i < 200; ++i) {
    const auto x = Rtp(static_cast<uint16_t>(i * 2), 0, true, {1});
    const auto y = Rtp(static_cast<uint16_t>(i * 2 + 1), 0, true, {2});
    const auto fec = FecPacket(KivoWriteFlexfecBody(kAudioSsrc, static_cast<uint16_t>(i * 2), {&x, &y}));
    r.receiver.onFecPacket(fec.data(), fec.size());
  }
  EXPECT_TRUE(r.packets.empty());
  // A FEC packet for a packet far older than the kept window rebuilds nothing.
  const auto old = Rtp(5000, 0, true, {3});
  // kMediaWindow + 10 newer packets push seq 5000 far out of the kept window. A single loss that
  // the next test rebuilds is left alone here.
  for (uint16_t s = 6000; s < 6000 + KivoFlexfecReceiver::kMediaWindow + 10; ++s) {
    const auto p = Rtp(s, 0, true, {4});
    r.receiver.onMediaPacket(p.data(), p.size());
  }
  const auto fec = FecPacket(KivoWriteFlexfecBody(kAudioSsrc, 5000, {&old}));
  r.receiver.onFecPacket(fec.data(), fec.size());
  EXPECT_TRUE(r.packets.empty());
}

TEST(FlexfecReceiver, RecoveredLineAtMostOncePerTenSeconds) {
  StackLines lines;
  Rebuilt r;
  // Each FEC packet protects one packet, so the FEC payload alone rebuilds it at once and all 20
  // come back.
  for (uint16_t s = 0; s < 20; ++s) {
    const auto p = Rtp(s, 0, true, {static_cast<uint8_t>(s)});
    const auto fec = FecPacket(KivoWriteFlexfecBody(kAudioSsrc, s, {&p}));
    r.receiver.onFecPacket(fec.data(), fec.size());
  }
  EXPECT_EQ(r.packets.size(), 20u);
  // The receiver was built without a clock, and only the first recovery, seq 0, logs; the other 19
  // in the same run print nothing.
  EXPECT_EQ(lines.count("Recovered media packet with SSRC: 287454020 from FlexFEC stream with SSRC: 1432778632. "
                        "recovered_packet seq_num:0"),
            1u);
  EXPECT_EQ(lines.count("Recovered media packet"), 1u);
}

namespace {

// An offer's audio section as webrtcbin writes it (shortened).
const char* kOffer =
    "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE audio0 video1\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:audio0\r\na=sendrecv\r\n"
    "a=rtpmap:111 OPUS/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "a=ssrc:287454020 msid:user1@host-1 webrtctransceiver0\r\na=ssrc:287454020 cname:user1@host-1\r\n"
    "a=rtcp-mux\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:video1\r\na=rtpmap:96 H264/90000\r\n"
    "a=ssrc:99 cname:user1@host-1\r\n";

}  // namespace

TEST(FlexfecSdp, OurSectionGainsTheFormatTheGroupAndTheCname) {
  // The offer's a=ssrc lines use 287454020, which is kAudioSsrc, so the audio section is found and
  // its cname is reused for the FEC SSRC.
  const std::string out = KivoAddFlexfecToAudioSection(kOffer, kAudioSsrc, kFecSsrc);
  // Payload type 118 joins the audio format list, its rtpmap goes right after Opus's, and the
  // FEC-FR group lists the audio SSRC first, then the FEC SSRC.
  EXPECT_NE(out.find("m=audio 9 UDP/TLS/RTP/SAVPF 111 118\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("a=rtpmap:111 OPUS/48000/2\r\na=rtpmap:118 flexfec-03/48000/2\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("a=ssrc-group:FEC-FR 287454020 1432778632\r\na=ssrc:1432778632 cname:user1@host-1\r\n"),
            std::string::npos)
      << out;
  // The video section passes through untouched.
  EXPECT_NE(out.find("m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"), std::string::npos);
  const auto params = KivoReadAudioStreamParams(out);
  EXPECT_EQ(params.ssrcs, (std::vector<uint32_t>{kAudioSsrc, kFecSsrc}));
  EXPECT_EQ(params.flexfecSsrc(), kFecSsrc);
  EXPECT_EQ(params.cname, "user1@host-1");
  EXPECT_EQ(KivoStreamParamsText(params),
            "{ssrcs:[287454020,1432778632];ssrc_groups:{semantics:FEC-FR;ssrcs:[287454020,1432778632]};"
            "cname:user1@host-1;}");
  // Applied twice, nothing doubles; no FEC SSRC gives the format alone; no audio section, nothing.
  EXPECT_EQ(KivoAddFlexfecToAudioSection(out, kAudioSsrc, kFecSsrc), out);
  const std::string formatOnly = KivoAddFlexfecToAudioSection(kOffer, kAudioSsrc, 0);
  EXPECT_NE(formatOnly.find(" 111 118\r\n"), std::string::npos);
  EXPECT_EQ(formatOnly.find("FEC-FR"), std::string::npos);
  // Transport-wide feedback leaves the audio section only.
  const std::string twcc =
      "v=0\r\nm=audio 9 X 111\r\na=rtcp-fb:111 transport-cc\r\na=rtcp-fb:111 nack\r\n"
      "m=video 9 X 96\r\na=rtcp-fb:96 transport-cc\r\n";
  // Only the audio section's transport-cc line is removed; nack stays, and video keeps its
  // transport-cc.
  EXPECT_EQ(KivoRemoveAudioTransportCc(twcc),
            "v=0\r\nm=audio 9 X 111\r\na=rtcp-fb:111 nack\r\nm=video 9 X 96\r\na=rtcp-fb:96 transport-cc\r\n");
  const std::string noAudio = "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n";
  EXPECT_EQ(KivoAddFlexfecToAudioSection(noAudio, kAudioSsrc, kFecSsrc), noAudio);
}

TEST(FlexfecSdp, FarEndStreamParametersTable) {
  struct Row {
    const char* name;
    std::string audioLines;
    std::vector<uint32_t> ssrcs;
    uint32_t fec;
  };
  // flexfecSsrc is nonzero only with an FEC-FR group whose first SSRC is the first listed one.
  // "group of others" reverses the pair and gives 0. Values over 32 bits, negative or non-numeric
  // are dropped, while 0 and 4294967295 are kept.
  const std::vector<Row> rows = {
      {"one", "a=ssrc:5 cname:x\r\n", {5}, 0},
      {"group", "a=ssrc-group:FEC-FR 5 6\r\na=ssrc:5 cname:x\r\na=ssrc:6 cname:x\r\n", {5, 6}, 6},
      {"two without group", "a=ssrc:5 cname:x\r\na=ssrc:6 cname:x\r\n", {5, 6}, 0},
      {"group of others", "a=ssrc-group:FEC-FR 6 5\r\na=ssrc:5 cname:x\r\na=ssrc:6 cname:x\r\n", {5, 6}, 0},
      {"three", "a=ssrc:5 cname:x\r\na=ssrc:6 cname:x\r\na=ssrc:7 cname:x\r\n", {5, 6, 7}, 0},
      {"bad numbers", "a=ssrc:99999999999 cname:x\r\na=ssrc:-1 cname:x\r\na=ssrc:4294967296\r\na=ssrc:x1\r\n", {}, 0},
      {"largest", "a=ssrc:4294967295 cname:x\r\n", {4294967295u}, 0},
      {"zero", "a=ssrc:0 cname:x\r\n", {0}, 0},
      {"broken group", "a=ssrc-group:FEC-FR 5 zz\r\na=ssrc:5 cname:x\r\n", {5}, 0},
  };
  for (const Row& row : rows) {
    const std::string sdp = "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n" + row.audioLines +
                            "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=ssrc:77 cname:x\r\n";
    const auto params = KivoReadAudioStreamParams(sdp);
    EXPECT_TRUE(params.audioSection) << row.name;
    EXPECT_EQ(params.ssrcs, row.ssrcs) << row.name;
    EXPECT_EQ(params.flexfecSsrc(), row.fec) << row.name;
  }
  // With no m=audio line, audioSection is false even though an ssrc line exists.
  EXPECT_FALSE(KivoReadAudioStreamParams("v=0\r\nm=video 9 X 96\r\na=ssrc:5\r\n").audioSection);
  // Audio NACK with its retransmission stream: the FID group's second SSRC does not count.
  const auto withRtx = KivoReadAudioStreamParams(
      "v=0\r\nm=audio 9 X 111 118 97\r\na=ssrc-group:FID 5 7\r\na=ssrc:7 cname:x\r\na=ssrc:5 cname:x\r\n"
      "a=ssrc-group:FEC-FR 5 6\r\na=ssrc:6 cname:x\r\n");
  EXPECT_EQ(withRtx.ssrcs.size(), 3u);
  EXPECT_EQ(withRtx.audioSsrc(), 5u);
  EXPECT_EQ(withRtx.rtxSsrc(), 7u);
  EXPECT_EQ(withRtx.flexfecSsrc(), 6u);
  EXPECT_EQ(withRtx.streamSsrcCount(), 2u);
  const auto three = KivoReadAudioStreamParams("v=0\r\nm=audio 9 X 111\r\na=ssrc:5\r\na=ssrc:6\r\na=ssrc:7\r\n");
  // Without an FID group there is no rtx SSRC and all three SSRCs count as streams.
  EXPECT_EQ(three.rtxSsrc(), 0u);
  EXPECT_EQ(three.streamSsrcCount(), 3u);
  // Only a nonzero result is checked here.
  EXPECT_NE(KivoRandomSsrcExcept({1, 2, 3}), 0u);
}
