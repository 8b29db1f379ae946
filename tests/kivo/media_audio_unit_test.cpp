// The audio path's parts on their own: the send processor (hooks, noise suppression, delay,
// levels, Opus) and the receive buffer (late-packet rule, NACK list, concealment).
#include "kivo_audio_receive_buffer.h"
#include "kivo_audio_send_processor.h"
#include "kivo_log.h"
#include "kivo_sdp_text.h"
#include "recording_sinks.h"
#include "webrtc_answerer.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>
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
