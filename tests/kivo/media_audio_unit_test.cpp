// The audio path's parts on their own: the send processor (hooks, noise suppression, delay,
// levels, Opus) and the receive buffer (late-packet rule, NACK list, concealment).
#include "kivo_audio_receive_buffer.h"
#include "kivo_audio_send_processor.h"
#include "kivo_log.h"
#include "kivo_receive_delay_meter.h"
#include "kivo_sdp_text.h"
#include "recording_sinks.h"
#include "webrtc_answerer.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <vector>

using namespace kivo;
using namespace kivo::testsupport;

namespace {

constexpr int16_t kToneAmplitude = 16000;

// Interleaved stereo blocks of a sine at rate, samples per channel each.
class SineBlocks {
 public:
  SineBlocks(double hz, int rate, int samplesPerBlock) : hz_(hz), rate_(rate), n_(samplesPerBlock) {}
  std::vector<int16_t> next() {
    std::vector<int16_t> block(static_cast<size_t>(n_) * 2);
    for (int i = 0; i < n_; ++i, ++t_) {
      const auto v = static_cast<int16_t>(kToneAmplitude * std::sin(2.0 * M_PI * hz_ * t_ / rate_));
      block[2 * i] = block[2 * i + 1] = v;
    }
    return block;
  }

 private:
  double hz_;
  int rate_, n_;
  uint64_t t_ = 0;
};

// Records every hook call; optionally zeroes what it sees.
class RecordingProcess : public KivoMediaProcess {
 public:
  struct Call {
    int32_t channel, type;
    size_t length;
    int32_t rate;
    bool stereo;
  };
  explicit RecordingProcess(bool zero = false) : zero_(zero) {}
  void Process(int32_t channel, int32_t type, int16_t* audio, size_t length, int32_t rate, bool stereo) override {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back({channel, type, length, rate, stereo});
    if (type == 3) after.insert(after.end(), audio, audio + length * (stereo ? 2 : 1));
    if (zero_) std::fill(audio, audio + length * (stereo ? 2 : 1), int16_t(0));
  }
  std::mutex mutex;
  std::vector<Call> calls;
  std::vector<int16_t> after;

 private:
  bool zero_;
};

// Decodes Opus packets (48 kHz stereo) and returns the left channel.
std::vector<int16_t> DecodeLeft(const std::vector<std::vector<uint8_t>>& packets) {
  int error = 0;
  OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
  std::vector<int16_t> pcm(5760 * 2), left;
  for (const auto& p : packets) {
    const int n = opus_decode(decoder, p.data(), static_cast<opus_int32>(p.size()), pcm.data(), 5760, 0);
    for (int i = 0; i < n; ++i) left.push_back(pcm[2 * i]);
  }
  opus_decoder_destroy(decoder);
  return left;
}

std::vector<uint8_t> OpusFrame() {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_VOIP, &error);
  SineBlocks tone(440, 48000, 960);
  std::vector<int16_t> pcm = tone.next();
  std::vector<uint8_t> out(1500);
  const int n = opus_encode(encoder, pcm.data(), 960, out.data(), static_cast<opus_int32>(out.size()));
  opus_encoder_destroy(encoder);
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

}  // namespace

TEST(AudioSendProcessor, HooksRunBeforeAndAfterProcessingForEveryBlock) {
  KivoAudioSendProcessor processor;
  RecordingProcess hooks;
  EXPECT_FALSE(processor.registerExternalMediaProcessing(&hooks, 4));
  EXPECT_FALSE(processor.registerExternalMediaProcessing(&hooks, 3));
  SineBlocks tone(1000, 44100, 441);
  for (int i = 0; i < 100; ++i) {
    const auto block = tone.next();
    ASSERT_EQ(processor.deliverRecordedAudio(block.data(), 441, 4, 2, 44100, 0), 0);
  }
  std::lock_guard<std::mutex> lock(hooks.mutex);
  // One second of the host's blocks: about 100 resampled 10-ms blocks (the resampler holds a few
  // samples back), each shown before (4) and after (3) processing.
  ASSERT_GE(hooks.calls.size(), 198u);
  ASSERT_LE(hooks.calls.size(), 200u);
  for (size_t i = 0; i < hooks.calls.size(); ++i) {
    const auto& c = hooks.calls[i];
    EXPECT_EQ(c.type, i % 2 == 0 ? 4 : 3) << i;
    EXPECT_EQ(c.channel, -1);
    EXPECT_EQ(c.length, 480u);
    EXPECT_EQ(c.rate, 48000);
    EXPECT_TRUE(c.stereo);
  }
  std::vector<int16_t> left;
  for (size_t k = 0; k < hooks.after.size(); k += 2) left.push_back(hooks.after[k]);
  EXPECT_NEAR(DominantFrequency(left.data() + 9600, 24000, 48000), 1000, 20);
}

TEST(AudioSendProcessor, RegistrationTable) {
  KivoAudioSendProcessor processor;
  RecordingProcess first, other;
  struct Row {
    KivoMediaProcess* callback;
    int32_t type;
  };
  processor.registerExternalMediaProcessing(&first, 4);
  processor.registerExternalMediaProcessing(&first, 3);
  // Type 2, any other type and a missing callback change nothing; every result is false.
  for (const Row& row : {Row{&other, 2}, Row{&other, 0}, Row{&other, 5}, Row{nullptr, 3}, Row{nullptr, 4}})
    EXPECT_FALSE(processor.registerExternalMediaProcessing(row.callback, row.type)) << row.type;
  std::vector<int16_t> block(960, 100);
  ASSERT_EQ(processor.deliverRecordedAudio(block.data(), 480, 4, 2, 48000, 0), 0);
  EXPECT_EQ(first.calls.size(), 2u);
  EXPECT_TRUE(other.calls.empty());
  // Type 3 alone moves to the other callback.
  processor.registerExternalMediaProcessing(&other, 3);
  ASSERT_EQ(processor.deliverRecordedAudio(block.data(), 480, 4, 2, 48000, 0), 0);
  ASSERT_EQ(first.calls.size(), 3u);
  EXPECT_EQ(first.calls[2].type, 4);
  ASSERT_EQ(other.calls.size(), 1u);
  EXPECT_EQ(other.calls[0].type, 3);
}

TEST(AudioSendProcessor, UnreadableBlocksAreRefused) {
  KivoAudioSendProcessor processor;
  std::vector<int16_t> block(882, 0);
  struct Row {
    const void* data;
    uint32_t samples, channels, rate;
  };
  for (const Row& r : {Row{nullptr, 441, 2, 44100}, Row{block.data(), 0, 2, 44100}, Row{block.data(), 441, 0, 44100},
                       Row{block.data(), 441, 3, 44100}, Row{block.data(), 441, 2, 0},
                       Row{block.data(), 441, 2, 100}})
    EXPECT_EQ(processor.deliverRecordedAudio(r.data, r.samples, 4, r.channels, r.rate, 0), -1)
        << r.samples << " " << r.channels << " " << r.rate;
  EXPECT_EQ(processor.deliverRecordedAudio(block.data(), 441, 4, 2, 44100, 0), 0);
  EXPECT_EQ(processor.deliverRecordedAudio(block.data(), 160, 2, 1, 16000, 0), 0);
}

TEST(AudioSendProcessor, ZeroingAfterProcessingSilencesTheEncodedAudio) {
  for (bool zero : {false, true}) {
    KivoAudioSendProcessor processor;
    processor.setNoiseSuppression(3);
    RecordingProcess hooks(zero);
    processor.registerExternalMediaProcessing(&hooks, 3);
    auto packets = std::make_shared<std::vector<std::vector<uint8_t>>>();
    processor.setPacketSink([packets](const uint8_t* d, size_t n) { packets->emplace_back(d, d + n); });
    SineBlocks tone(1000, 44100, 441);
    for (int i = 0; i < 100; ++i) {
      const auto block = tone.next();
      ASSERT_EQ(processor.deliverRecordedAudio(block.data(), 441, 4, 2, 44100, 0), 0);
    }
    processor.setPacketSink(nullptr);
    // 20-ms packets: two blocks each.
    EXPECT_GE(packets->size(), 49u);
    EXPECT_LE(packets->size(), 50u);
    const auto decoded = DecodeLeft(*packets);
    const int32_t peak = PeakLevel(decoded.data() + 9600, decoded.size() - 9600);
    if (zero) {
      EXPECT_LT(peak, kToneAmplitude / 100);
    } else {
      EXPECT_GT(peak, kToneAmplitude / 2);
      EXPECT_NEAR(DominantFrequency(decoded.data() + 9600, 24000, 48000), 1000, 20);
    }
    EXPECT_GT(processor.takeRawLevel(), kToneAmplitude - 200);
    EXPECT_EQ(processor.takeRawLevel(), 0);  // read and reset
    EXPECT_GT(processor.takeInputLevel(), 0);
  }
}

// Muted, the packets carry silence from the next packet on while the hooks and the levels still
// see the sound; unmuted, the tone is back.
TEST(AudioSendProcessor, MutingSilencesTheEncodedPackets) {
  KivoAudioSendProcessor processor;
  processor.setNoiseSuppression(3);
  RecordingProcess hooks;
  processor.registerExternalMediaProcessing(&hooks, 3);
  auto packets = std::make_shared<std::vector<std::vector<uint8_t>>>();
  processor.setPacketSink([packets](const uint8_t* d, size_t n) { packets->emplace_back(d, d + n); });
  SineBlocks tone(1000, 48000, 480);
  // 40 blocks each: tone, muted (switched between the two halves of a packet), tone again.
  for (int i = 0; i < 120; ++i) {
    if (i == 41) processor.setMuted(true);
    if (i == 80) processor.setMuted(false);
    const auto block = tone.next();
    ASSERT_EQ(processor.deliverRecordedAudio(block.data(), 480, 4, 2, 48000, 0), 0);
    if (i == 41) EXPECT_TRUE(processor.muted());
  }
  processor.setPacketSink(nullptr);
  ASSERT_EQ(packets->size(), 60u);
  const auto decoded = DecodeLeft(*packets);
  ASSERT_EQ(decoded.size(), 60u * 960u);
  // Packet 20 holds blocks 40 and 41: silent, as are packets 21 to 39.
  EXPECT_LT(PeakLevel(decoded.data() + 21 * 960, 18 * 960), kToneAmplitude / 100);
  EXPECT_GT(PeakLevel(decoded.data() + 10 * 960, 9 * 960), kToneAmplitude / 8);
  EXPECT_GT(PeakLevel(decoded.data() + 45 * 960, 14 * 960), kToneAmplitude / 8);
  EXPECT_NEAR(DominantFrequency(decoded.data() + 45 * 960, 14 * 960, 48000), 1000, 20);
  std::lock_guard<std::mutex> lock(hooks.mutex);
  EXPECT_EQ(hooks.calls.size(), 120u);
  EXPECT_GT(PeakLevel(hooks.after.data() + 50 * 960, 960), kToneAmplitude / 8);
}

TEST(AudioSendProcessor, NoiseSuppressionLevelTable) {
  RecordingSinks sinks(KIVO_INFO);
  KivoAudioSendProcessor processor;
  using M = KivoAudioSendProcessor::NsMode;
  struct Row {
    int32_t level;
    bool result;
    M mode;
  };
  // Starts moderate; 0 keeps the mode before it; 7 and -1 ask for built-in suppression.
  const Row rows[] = {{5, true, M::kHigh},      {0, true, M::kHigh},     {1, true, M::kModerate},
                      {2, true, M::kHigh},      {3, true, M::kLow},      {0, true, M::kLow},
                      {4, true, M::kModerate},  {6, true, M::kVeryHigh}, {7, false, M::kVeryHigh},
                      {-1, false, M::kVeryHigh}, {5, true, M::kHigh}};
  EXPECT_EQ(processor.noiseSuppressionMode(), M::kModerate);
  for (const Row& row : rows) {
    sinks.clear();
    EXPECT_EQ(processor.setNoiseSuppression(row.level), row.result) << row.level;
    EXPECT_EQ(processor.noiseSuppressionMode(), row.mode) << row.level;
    EXPECT_TRUE(processor.noiseSuppressionEnabled());
    EXPECT_EQ(sinks.linesWith("WebRtcVoiceEngine::setNoiseSuppressionLevel, " + std::to_string(row.level)).size(), 1u);
    EXPECT_EQ(sinks.linesWith("built-in NS is not supported").size(), row.result ? 0u : 1u) << row.level;
  }
}

TEST(AudioSendProcessor, VeryHighSuppressionLowersWhiteNoiseMoreThanLow) {
  // The same white noise through two processors; the energy after processing over the last
  // second, once the suppression has learnt the noise.
  auto energyAfter = [](int32_t level) {
    KivoAudioSendProcessor processor;
    EXPECT_TRUE(processor.setNoiseSuppression(level));
    RecordingProcess hooks;
    processor.registerExternalMediaProcessing(&hooks, 3);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 2000);
    std::vector<int16_t> block(960);
    double in = 0;
    for (int i = 0; i < 300; ++i) {
      for (size_t k = 0; k < block.size(); k += 2) {
        block[k] = block[k + 1] = static_cast<int16_t>(std::clamp(noise(rng), -32000.0, 32000.0));
        if (i >= 200) in += 2.0 * block[k] * block[k];
      }
      EXPECT_EQ(processor.deliverRecordedAudio(block.data(), 480, 4, 2, 48000, 0), 0);
    }
    double out = 0;
    std::lock_guard<std::mutex> lock(hooks.mutex);
    for (size_t k = hooks.after.size() - 100 * 960; k < hooks.after.size(); ++k)
      out += static_cast<double>(hooks.after[k]) * hooks.after[k];
    return out / in;
  };
  const double low = energyAfter(3);
  const double veryHigh = energyAfter(6);
  EXPECT_LT(low, 1.0);
  EXPECT_LT(veryHigh, low);
}

TEST(AudioSendProcessor, TheDelayReachesTheProcessing) {
  KivoAudioSendProcessor processor;
  std::vector<int16_t> block(960, 0);
  // The host's 70,000 ms arrive as 16 bits (4,464) and the playout delay is added as 32 bits.
  const uint16_t host = static_cast<uint16_t>(70000);
  const uint16_t playout = 65000;
  ASSERT_EQ(processor.deliverRecordedAudio(block.data(), 480, 4, 2, 48000, uint32_t(host) + uint32_t(playout)), 0);
  EXPECT_EQ(processor.streamDelayMs(), 4464 + 65000);
}

// ---- receive buffer

TEST(AudioReceiveBuffer, LatePacketTable) {
  const auto frame = OpusFrame();
  ASSERT_FALSE(frame.empty());
  struct Row {
    const char* name;
    bool nack;
    // A first packet (decoded at once), then the packet under test.
    bool first;
    uint32_t firstTimestamp;
    uint32_t timestamp;
    bool dropped;
  };
  const Row rows[] = {
      {"nack on, same timestamp as the last decoded", true, true, 96000, 96000, true},
      {"nack on, older timestamp", true, true, 96000, 95040, true},
      {"nack off, same timestamp", false, true, 96000, 96000, false},
      {"nothing decoded yet", true, false, 0, 96000, false},
      {"nothing decoded yet, timestamp 0", true, false, 0, 0, false},
      {"across the wrap", true, true, 4294967296u - 296u, 100, false},
  };
  for (const Row& row : rows) {
    RecordingSinks sinks(KIVO_INFO);
    size_t played = 0;
    KivoAudioReceiveBuffer buffer([&](const int16_t*, size_t n) { played += n; });
    buffer.setNackEnabled(row.nack);
    uint16_t seq = 1000;
    if (row.first) {
      ASSERT_EQ(buffer.insertPacket(seq++, row.firstTimestamp, frame.data(), frame.size()), 0);
      EXPECT_EQ(buffer.lastDecodedTimestamp(), row.firstTimestamp) << row.name;
    }
    const auto before = buffer.counters();
    EXPECT_EQ(buffer.insertPacket(seq, row.timestamp, frame.data(), frame.size()), 0) << row.name;
    const auto after = buffer.counters();
    const auto lines = sinks.linesWith("InsertPacketInternal::receive old packet, ");
    if (row.dropped) {
      EXPECT_EQ(after.droppedLate, before.droppedLate + 1) << row.name;
      EXPECT_EQ(after.inserted, before.inserted) << row.name;
      ASSERT_EQ(lines.size(), 1u) << row.name;
      EXPECT_NE(lines[0].find("InsertPacketInternal: InsertPacketInternal::receive old packet,  last decoded timestamp" +
                              std::to_string(row.firstTimestamp) + " receive old packet timestamp: " +
                              std::to_string(row.timestamp) + " packet sequence_number:" + std::to_string(seq)),
                std::string::npos)
          << lines[0];
      EXPECT_NE(lines[0].find("ERROR"), std::string::npos) << lines[0];
    } else {
      EXPECT_EQ(after.inserted, before.inserted + 1) << row.name;
      EXPECT_EQ(after.droppedLate, before.droppedLate) << row.name;
      EXPECT_TRUE(lines.empty()) << row.name;
      EXPECT_EQ(after.decodedPackets, before.decodedPackets + 1) << row.name;
      EXPECT_EQ(buffer.lastDecodedTimestamp(), row.timestamp) << row.name;
    }
  }
}

TEST(AudioReceiveBuffer, EmptyPayloadIsRefused) {
  KivoAudioReceiveBuffer buffer;
  uint8_t byte = 0;
  EXPECT_EQ(buffer.insertPacket(1, 960, nullptr, 10), -1);
  EXPECT_EQ(buffer.insertPacket(1, 960, &byte, 0), -1);
  EXPECT_EQ(buffer.counters().inserted, 0u);
}

TEST(AudioReceiveBuffer, AGapIsConcealedAndListedForRetransmission) {
  const auto frame = OpusFrame();
  size_t played = 0;
  KivoAudioReceiveBuffer buffer([&](const int16_t*, size_t n) { played += n; });
  buffer.setNackEnabled(true);
  // 10, 11, then 13.. (12 lost): the buffer waits for three more packets, then conceals 12.
  uint32_t ts = 960;
  for (uint16_t seq : {10, 11}) buffer.insertPacket(seq, ts * seq, frame.data(), frame.size());
  EXPECT_EQ(buffer.counters().decodedPackets, 2u);
  buffer.insertPacket(13, ts * 13, frame.data(), frame.size());
  EXPECT_EQ(buffer.nackList(), std::vector<uint16_t>{12});
  EXPECT_EQ(buffer.counters().concealedFrames, 0u);
  for (uint16_t seq : {14, 15, 16}) buffer.insertPacket(seq, ts * seq, frame.data(), frame.size());
  const auto c = buffer.counters();
  EXPECT_EQ(c.concealedFrames, 1u);
  EXPECT_EQ(c.decodedPackets, 6u);
  EXPECT_EQ(c.decodeErrors, 0u);
  EXPECT_EQ(played, 7u * 960u);
  EXPECT_TRUE(buffer.nackList().empty());  // decoded past it
  // The retransmission arrives after its time: dropped by the late-packet rule.
  RecordingSinks sinks(KIVO_INFO);
  EXPECT_EQ(buffer.insertPacket(12, ts * 12, frame.data(), frame.size()), 0);
  EXPECT_EQ(buffer.counters().droppedLate, 1u);
  EXPECT_GT(buffer.takeOutputLevel(), 0);
  EXPECT_EQ(buffer.takeOutputLevel(), 0);
}

// A stream of 20-ms packets that jumps once: the work of every call stays within the buffer's
// bounds (frames concealed, samples handed on, packets held, NACK entries), and what follows the
// jump plays. Sequence numbers and timestamps move together; jumps beyond a gap the buffer can
// conceal start a new stream.
TEST(AudioReceiveBuffer, SequenceJumpTable) {
  const auto frame = OpusFrame();
  using B = KivoAudioReceiveBuffer;
  constexpr uint64_t kGapBound = static_cast<uint64_t>(B::kMaxGapFrames);
  struct Row {
    const char* name;
    uint16_t start;
    int jump;  // sequence numbers from the packet before the jump to the one after it
    bool nack;
    bool duplicates;  // every packet arrives twice
    uint64_t concealed, resets, droppedOld;  // after the jump
  };
  const Row rows[] = {
      {"+1", 1000, 1, false, false, 0, 0, 0},
      {"+3 (two lost)", 1000, 3, false, false, 2, 0, 0},
      {"the longest gap concealed", 1000, B::kMaxGapFrames + 1, false, false, kGapBound, 0, 0},
      {"one beyond it", 1000, B::kMaxGapFrames + 2, true, false, 0, 1, 0},
      {"+100", 1000, 100, false, false, 0, 1, 0},
      {"+3000", 1000, 3000, true, false, 0, 1, 0},
      {"+30000", 1000, 30000, true, false, 0, 1, 0},
      {"+30000 across the wrap", 60000, 30000, false, false, 0, 1, 0},
      // Back: a short way, the first kMaxWaiting are late; far back, a new stream at once.
      {"-100", 1000, -100, false, false, 0, 1, B::kMaxWaiting},
      {"-3000", 5000, -3000, false, false, 0, 1, 0},
      {"-30000", 40000, -30000, false, false, 0, 1, 0},
      {"-30000 across the wrap", 1000, -30000, false, false, 0, 1, 0},
      {"wrap at 65535", 65530, 1, true, false, 0, 0, 0},
      {"duplicates", 65530, 1, false, true, 0, 0, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    uint64_t played = 0, largestCall = 0, callSamples = 0;
    B buffer([&](const int16_t*, size_t n) {
      played += n;
      callSamples += n;
    });
    buffer.setNackEnabled(row.nack);
    B::Counters before{};
    auto insert = [&](uint16_t seq, uint32_t ts) {
      callSamples = 0;
      const B::Counters was = buffer.counters();
      EXPECT_EQ(buffer.insertPacket(seq, ts, frame.data(), frame.size()), 0);
      const B::Counters now = buffer.counters();
      // The bounds of one call.
      EXPECT_LE(now.concealedFrames - was.concealedFrames, kGapBound);
      EXPECT_LE(callSamples, (kGapBound + B::kMaxWaiting + 1) * 960u);
      EXPECT_LE(buffer.heldPackets(), B::kMaxWaiting + 1);
      EXPECT_LE(buffer.nackList().size(), KivoNackList::kMaxListSize);
      largestCall = std::max(largestCall, callSamples);
    };
    uint16_t seq = row.start;
    uint32_t ts = 960u * 1000u;
    for (int i = 0; i < 10; ++i, ++seq, ts += 960) {
      insert(seq, ts);
      if (row.duplicates) insert(seq, ts);
    }
    before = buffer.counters();
    --seq;
    ts -= 960;
    seq = static_cast<uint16_t>(seq + row.jump);
    ts += static_cast<uint32_t>(row.jump * 960);
    for (int i = 0; i < 10; ++i, ++seq, ts += 960) {
      insert(seq, ts);
      if (row.duplicates) insert(seq, ts);
    }
    const B::Counters after = buffer.counters();
    EXPECT_EQ(after.concealedFrames - before.concealedFrames, row.concealed);
    EXPECT_EQ(after.streamResets, row.resets);
    EXPECT_EQ(after.droppedOld - before.droppedOld, row.droppedOld);
    EXPECT_EQ(after.droppedLate, 0u);
    EXPECT_EQ(after.decodeErrors, 0u);
    // What follows the jump plays: all of it, less what is still held behind a gap or was late.
    const uint64_t late = row.duplicates ? 0 : row.droppedOld;  // of the ten after the jump
    EXPECT_GE(after.decodedPackets - before.decodedPackets, 10u - B::kMaxWaiting - late);
    EXPECT_LE(played, (20u + row.concealed) * 960u);
    std::cout << row.name << ": largest call " << largestCall << " samples\n";
  }
}

// The NACK list of a stream that jumps far ahead keeps only the newest numbers it could ask for.
TEST(AudioReceiveBuffer, TheNackListOfALongGapIsBounded) {
  for (uint16_t jump : {uint16_t(251), uint16_t(3000), uint16_t(30000), uint16_t(32767)}) {
    KivoNackList list(48000);
    list.updateLastReceivedPacket(100, 96000);
    list.updateLastReceivedPacket(static_cast<uint16_t>(100 + jump), 96000 + 960u * jump);
    const auto missing = list.missing();
    ASSERT_EQ(missing.size(), std::min<size_t>(jump - 1, KivoNackList::kMaxListSize)) << jump;
    EXPECT_EQ(missing.back(), static_cast<uint16_t>(100 + jump - 1));
    EXPECT_EQ(missing.front(), static_cast<uint16_t>(100 + jump - KivoNackList::kMaxListSize)) << jump;
    list.reset();
    EXPECT_EQ(list.size(), 0u);
  }
}

// The receive side's delays from the moments packets enter and leave the jitter buffer and the
// output takes their sound.
TEST(ReceiveDelayMeter, PeriodTable) {
  struct Packet {
    uint16_t seq;
    int64_t inMs, outMs, playedMs;  // outMs < 0: never leaves; playedMs < 0: never played
  };
  struct Row {
    const char* name;
    std::vector<Packet> packets;
    int32_t jitterBufferMs, meanWaitingTimeMs;
  };
  const Row rows[] = {
      {"nothing measured", {}, 0, 0},
      // 40 ms of latency and 20 ms in the playout: two packets are held when one arrives.
      {"steady", {{1, 0, 40, 60}, {2, 20, 60, 80}, {3, 40, 80, 100}, {4, 60, 100, 120}, {5, 80, 120, 140}}, 40, 60},
      // While 2 is missing, 4 arrives behind 60 ms of held sound.
      {"a packet lost in the buffer", {{1, 0, 40, 50}, {2, 20, -1, -1}, {3, 40, 80, 90}, {4, 60, 100, 110}}, 50, 50},
      {"across the wrap", {{65534, 0, 10, 31}, {65535, 20, 30, 51}, {0, 40, 50, 71}, {1, 60, 70, 91}}, 20, 31},
      // Sound still queued when the period ends counts in the next one.
      {"not yet played", {{1, 0, 1, 5}, {2, 20, 21, -1}}, 20, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    KivoReceiveDelayMeter meter;
    meter.setTargetDelayMs(40);
    // Events in time order; a packet's arrival as the meter hands it on.
    std::vector<int64_t> arrivals(row.packets.size(), -1);
    std::vector<std::pair<int64_t, std::function<void()>>> events;
    for (size_t i = 0; i < row.packets.size(); ++i) {
      const Packet p = row.packets[i];
      const uint32_t ts = 960u * static_cast<uint32_t>(1000 + i);
      events.emplace_back(p.inMs * 3, [&meter, p, ts] { meter.arrived(p.seq, ts, p.inMs * 1000); });
      if (p.outMs >= 0)
        events.emplace_back(p.outMs * 3 - 1,
                            [&meter, &arrivals, i, p, ts] { arrivals[i] = meter.departed(p.seq, ts, p.outMs * 1000); });
      if (p.playedMs >= 0)
        events.emplace_back(p.playedMs * 3 - 2,
                            [&meter, &arrivals, i, p] { meter.played(arrivals[i], p.playedMs * 1000); });
    }
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& e : events) e.second();
    for (size_t i = 0; i < row.packets.size(); ++i) {
      if (row.packets[i].outMs >= 0) {
        EXPECT_EQ(arrivals[i], row.packets[i].inMs * 1000) << i;
      }
    }
    const auto d = meter.take();
    EXPECT_EQ(d.targetDelayMs, 40);
    EXPECT_EQ(d.jitterBufferMs, row.jitterBufferMs);
    EXPECT_EQ(d.meanWaitingTimeMs, row.meanWaitingTimeMs);
    // A take empties the period.
    const auto next = meter.take();
    EXPECT_EQ(next.jitterBufferMs, 0);
    EXPECT_EQ(next.meanWaitingTimeMs, 0);
  }
  // A packet the meter never saw arrive leaves at its departure; a clock that went back is no wait.
  KivoReceiveDelayMeter meter;
  EXPECT_EQ(meter.departed(7, 960, 5000), 5000);
  meter.played(5000, 4000);
  meter.played(5000, 5000 + 11 * 1000 * 1000);
  EXPECT_EQ(meter.take().meanWaitingTimeMs, 0);
}

TEST(AudioReceiveBuffer, AnOlderDecodedSequenceNumberIsLogged) {
  const auto frame = OpusFrame();
  RecordingSinks sinks(KIVO_INFO);
  KivoAudioReceiveBuffer buffer;
  buffer.insertPacket(500, 48000, frame.data(), frame.size());
  buffer.insertPacket(501, 48960, frame.data(), frame.size());
  struct Row {
    uint16_t seq;
    size_t lines;
  };
  // Newer: taken quietly; the same: no line; older: the ERROR line.
  for (const Row& row : {Row{502, 0}, Row{502, 0}, Row{499, 1}}) {
    sinks.clear();
    buffer.updateNackListForTests(row.seq, 50000);
    const auto lines = sinks.linesWith("NackTracker::UpdateLastDecodedPacket old packet, ");
    ASSERT_EQ(lines.size(), row.lines) << row.seq;
    if (row.lines) {
      EXPECT_NE(lines[0].find("sequence_num_last_received_rtp: 501 current update sequence_num: 499"),
                std::string::npos)
          << lines[0];
      EXPECT_NE(lines[0].find("ERROR"), std::string::npos);
    }
  }
}

TEST(AudioReceiveBuffer, NewerFollowsTheWrapAroundRule) {
  struct Row {
    uint32_t t, l;
    bool newer;
  };
  for (const Row& r : {Row{1, 0, true}, Row{0, 0, false}, Row{100, 4294967296u - 296u, true},
                       Row{4294967296u - 296u, 100, false}, Row{0x80000000u, 0, true}, Row{0, 0x80000000u, false},
                       Row{0x7fffffffu, 0, true}})
    EXPECT_EQ(KivoIsNewerTimestamp(r.t, r.l), r.newer) << r.t << " " << r.l;
  EXPECT_TRUE(KivoIsNewerSequenceNumber(2, 65535));
  EXPECT_FALSE(KivoIsNewerSequenceNumber(65535, 2));
}

// Whether a description gives opus plain "nack" feedback: what the late-packet rule's agreement
// reads from each side's description.
TEST(AudioNackAgreement, OpusNackInADescriptionTable) {
  const std::string audio = "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111 0\r\na=rtpmap:111 OPUS/48000/2\r\n"
                            "a=rtpmap:0 PCMU/8000\r\n";
  const std::string video = "m=video 9 UDP/TLS/RTP/SAVPF 96 111\r\na=rtpmap:96 H264/90000\r\n";
  struct Row {
    std::string sdp;
    bool nack;
  } rows[] = {
      {audio + "a=rtcp-fb:111 nack\r\n", true},
      {audio + "a=rtcp-fb:111 nack \r\n", true},
      {audio + "a=rtcp-fb:* nack\r\n", true},
      {"v=0\nm=audio 9 RTP/AVP 100\na=rtpmap:100 opus/48000/2\na=rtcp-fb:100 nack\n", true},
      {audio, false},
      {audio + "a=rtcp-fb:111 nack pli\r\n", false},
      {audio + "a=rtcp-fb:111 transport-cc\r\n", false},
      {audio + "a=rtcp-fb:0 nack\r\n", false},
      {audio + "a=rtcp-fb:1111 nack\r\n", false},
      {audio + video + "a=rtcp-fb:111 nack\r\n", false},  // under the video m-line
      {video + "a=rtcp-fb:* nack\r\n", false},
      {"m=audio 9 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=rtcp-fb:* nack\r\n", false},
      {"a=rtpmap:111 opus/48000/2\r\na=rtcp-fb:111 nack\r\n", false},  // no m-line
      {"m=audio 9 RTP/AVP 111\r\na=rtpmap:111\r\na=rtcp-fb:111\r\na=rtcp-fb:\r\n", false},
      {"", false},
  };
  for (const Row& row : rows) EXPECT_EQ(kivo::KivoSdpOpusHasNack(row.sdp), row.nack) << row.sdp;
}
