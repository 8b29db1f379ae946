// The receive side of one audio stream: RTP Opus packets are inserted (late packets dropped while
// NACK is on), taken in sequence order, decoded and handed on as 48 kHz stereo PCM; a gap that
// the buffer stops waiting for is concealed. The NACK list tracks what is missing.
// Threads: every operation from any thread, under the buffer's one lock; the PCM sink runs on
// the inserting thread with that lock held. The work of one call is bounded: a gap is concealed
// up to kMaxGapFrames, and a jump further than that (or far back) starts the stream anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

struct OpusDecoder;

namespace kivo {

// RTP wrap-around order: a is newer than b.
bool KivoIsNewerTimestamp(uint32_t a, uint32_t b);
bool KivoIsNewerSequenceNumber(uint16_t a, uint16_t b);

// The missing-packet bookkeeping of one receive stream.
class KivoNackList {
 public:
  static constexpr size_t kMaxListSize = 250;

  explicit KivoNackList(int sampleRateHz) : sampleRateHz_(sampleRateHz) {}
  void updateLastReceivedPacket(uint16_t sequenceNumber, uint32_t timestamp);
  void updateLastDecodedPacket(uint16_t sequenceNumber, uint32_t timestamp);
  std::vector<uint16_t> missing() const;
  size_t size() const { return missing_.size(); }
  // Forgets everything (a new stream).
  void reset();

 private:
  int sampleRateHz_;
  bool anyReceived_ = false;
  bool anyDecoded_ = false;
  uint16_t lastReceivedSequence_ = 0;
  uint32_t lastReceivedTimestamp_ = 0;
  uint16_t lastDecodedSequence_ = 0;
  uint32_t lastDecodedTimestamp_ = 0;
  std::map<uint16_t, uint32_t> missing_;  // sequence number -> estimated timestamp
};

class KivoAudioReceiveBuffer {
 public:
  static constexpr int kRate = 48000;
  static constexpr int kChannels = 2;
  // Packets held back behind a gap before it is concealed.
  static constexpr size_t kMaxWaiting = 3;
  // The longest gap concealed (500 ms). The buffer holds packets up to this gap and the packets
  // held behind it ahead of the playout; a packet further ahead starts a new stream.
  static constexpr int64_t kMaxGapFrames = 25;
  // A packet this far behind the playout starts a new stream (older than any retransmission the
  // NACK list could ask for); nearer ones are late and dropped, unless kMaxWaiting + 1 of them
  // follow each other (the far end went back).
  static constexpr int64_t kMaxLateDistance = static_cast<int64_t>(KivoNackList::kMaxListSize);

  using PcmSink = std::function<void(const int16_t* samples, size_t samplesPerChannel)>;

  explicit KivoAudioReceiveBuffer(PcmSink sink = nullptr);
  KivoAudioReceiveBuffer(const KivoAudioReceiveBuffer&) = delete;
  KivoAudioReceiveBuffer& operator=(const KivoAudioReceiveBuffer&) = delete;
  KivoAudioReceiveBuffer(KivoAudioReceiveBuffer&&) = delete;
  KivoAudioReceiveBuffer& operator=(KivoAudioReceiveBuffer&&) = delete;
  ~KivoAudioReceiveBuffer();

  void setNackEnabled(bool enabled);
  bool nackEnabled();
  // Inserts one packet and decodes what became due. 0 also for a late packet that was dropped;
  // -1 for an empty payload.
  int insertPacket(uint16_t sequenceNumber, uint32_t timestamp, const uint8_t* payload, size_t size);

  uint32_t lastDecodedTimestamp();
  std::vector<uint16_t> nackList();
  // Peak absolute decoded sample (0..32767) since the last call.
  int32_t takeOutputLevel();
  // Audio held back, in ms (what the buffer adds to the playout delay).
  int32_t bufferedMs();

  struct Counters {
    uint64_t inserted = 0;       // reached the packet buffer
    uint64_t droppedLate = 0;    // the late-packet rule
    uint64_t decodedPackets = 0;
    uint64_t concealedFrames = 0;
    uint64_t decodeErrors = 0;
    uint64_t decodedSamples = 0;  // per channel, concealment included
    uint64_t droppedOld = 0;      // behind the playout (duplicates, late retransmissions)
    uint64_t streamResets = 0;    // jumps taken as a new stream
  };
  Counters counters();
  // Packets held back (at most kMaxWaiting + 1 after any call).
  size_t heldPackets();
  // The NACK list of this stream (for the bookkeeping checks).
  void updateNackListForTests(uint16_t sequenceNumber, uint32_t timestamp);

 private:
  void drain();
  void restartStream(int64_t unwrapped);
  void decode(const std::vector<uint8_t>* payload, uint16_t sequenceNumber, uint32_t timestamp);

  std::mutex mutex_;
  PcmSink sink_;
  OpusDecoder* decoder_ = nullptr;
  bool nackEnabled_ = false;
  uint32_t lastDecodedTimestamp_ = 0;  // 0: nothing decoded yet
  KivoNackList nack_{kRate};
  struct Packet {
    uint16_t sequenceNumber;
    uint32_t timestamp;
    std::vector<uint8_t> payload;
  };
  // Keyed by the unwrapped sequence number.
  std::map<int64_t, Packet> packets_;
  bool haveNext_ = false;
  int64_t nextSequence_ = 0;
  int64_t lastUnwrapped_ = 0;
  // The run of consecutive packets behind the playout (a far end that went back).
  int64_t lastOld_ = 0;
  size_t oldRun_ = 0;
  int lastFrameSamples_ = kRate / 50;
  std::vector<int16_t> pcm_;
  int32_t outputLevel_ = 0;
  bool decodeErrorLogged_ = false;
  Counters counters_;
};

}  // namespace kivo
