// Audio FlexFEC in the "flexfec-03" packet format (flexible mask, one protected SSRC per packet):
// the bounded RTP header reader, the FEC header writer and reader, the generator of the sending
// side (audio mode: a group is `maxFrames` marked packets), the sender that numbers and stamps
// the FEC packets of its own stream, and the receiver that rebuilds a lost audio packet from a
// FEC packet and the other packets it protects.
// Threads: none of these classes locks; each object is used from one thread at a time (its
// owner serialises). The reader functions are stateless.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kivo {

constexpr int kFlexfecPayloadType = 118;
constexpr size_t kRtpHeaderSize = 12;
// Largest RTP packet the FEC code protects or rebuilds.
constexpr size_t kFlexfecMaxPacketSize = 1500;
// Packets stored per FEC group (later ones of a group are counted, not protected).
constexpr size_t kFlexfecMaxMediaPackets = 48;
constexpr int kFlexfecMinFrames = 1;
constexpr int kFlexfecMaxFrames = 48;
constexpr int kFlexfecMaxFactor = 255;

// The fixed part of an RTP header, read without trusting any field.
struct KivoRtpHeader {
  bool padding = false;
  bool extension = false;
  uint8_t csrcCount = 0;
  bool marker = false;
  uint8_t payloadType = 0;
  uint16_t sequenceNumber = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  size_t headerSize = 0;   // fixed header, CSRCs and extension
  size_t payloadSize = 0;  // without padding
};

// False when the bytes are no RTP packet of version 2 whose CSRC list, extension and padding fit
// inside the given length.
bool KivoReadRtpHeader(const uint8_t* data, size_t size, KivoRtpHeader* out);

enum class KivoFecMaskType { kRandom = 0, kBursty = 1 };

struct KivoFecParameters {
  int32_t protectionFactor = 0;  // 0..255, in 1/256
  int32_t maxFrames = 1;         // 1..48
  KivoFecMaskType maskType = KivoFecMaskType::kRandom;
};

// Which media packets each FEC packet of a group protects: masks[j][i] is set when FEC packet j
// covers media packet i (n media packets, k FEC packets, 1 <= k <= n). Random: interleaved
// (packet i goes to FEC packet i mod k); bursty: k runs of consecutive packets. Every media packet
// is covered exactly once, so any single loss under one FEC packet is rebuilt.
std::vector<std::vector<bool>> KivoFecMasks(size_t mediaPackets, size_t fecPackets, KivoFecMaskType type);

// FEC packets for n stored media packets: (n * factor + 128) / 256, at least 1 when the factor is
// not 0, never more than n.
size_t KivoFecPacketCount(size_t mediaPackets, int32_t factor);

// One FEC packet's FlexFEC header and payload (what follows the FEC packet's own RTP header),
// written from the protected packets (whole RTP packets, each 12..kFlexfecMaxPacketSize bytes,
// all of one SSRC, with sequence numbers within 109 of snBase). The mask is as short as the
// highest covered offset allows: 15, 46 or 109 bits.
std::vector<uint8_t> KivoWriteFlexfecBody(uint32_t protectedSsrc, uint16_t snBase,
                                          const std::vector<const std::vector<uint8_t>*>& packets);

// A FlexFEC header read from the bytes after a FEC packet's RTP header.
struct KivoFlexfecHeader {
  uint8_t recoveryByte0 = 0;  // P, X, CC recovery (the R and F bits are 0)
  uint8_t recoveryByte1 = 0;  // M and PT recovery
  uint16_t lengthRecovery = 0;
  uint32_t timestampRecovery = 0;
  uint32_t protectedSsrc = 0;
  uint16_t snBase = 0;
  std::vector<uint16_t> offsets;  // the mask's set bits, as offsets from snBase
  size_t headerSize = 0;          // 20, 24 or 32
  const uint8_t* payload = nullptr;
  size_t payloadSize = 0;
};

// False for a body that is too short for its mask, has the R or F bit set, names other than
// exactly one SSRC, has an empty mask or a payload larger than kFlexfecMaxPacketSize allows. The
// length that recovery yields is checked when a packet is rebuilt (it is known only then).
bool KivoReadFlexfecBody(const uint8_t* data, size_t size, KivoFlexfecHeader* out);

// The generator of one send stream in audio mode: a group closes when a marked packet brings its
// frame count to the group's maximum frames; it then yields its FEC bodies.
class KivoFlexfecGenerator {
 public:
  void setParameters(const KivoFecParameters& parameters) { pending_ = parameters; }
  const KivoFecParameters& parameters() const { return pending_; }
  // Adds one whole RTP packet; malformed or oversized packets close nothing and are not stored.
  void addPacket(const uint8_t* data, size_t size);
  // The bodies of the last closed group (taken once).
  std::vector<std::vector<uint8_t>> takeFecBodies();
  size_t storedPackets() const { return media_.size(); }

 private:
  KivoFecParameters pending_;
  KivoFecParameters group_;  // in force when the group's first packet was added
  bool inGroup_ = false;
  int frames_ = 0;
  uint32_t ssrc_ = 0;
  std::vector<std::vector<uint8_t>> media_;
  std::vector<std::vector<uint8_t>> ready_;
};

// The FlexFEC sender of one audio send stream: its own SSRC, payload type 118, sequence numbers
// from a random start in 1..32767 and 90-kHz timestamps from a random offset.
class KivoFlexfecSender {
 public:
  using Clock = std::function<int64_t()>;  // milliseconds

  KivoFlexfecSender(int32_t payloadType, uint32_t fecSsrc, uint32_t protectedSsrc, Clock clock = nullptr);
  void setParameters(const KivoFecParameters& parameters);
  const KivoFecParameters& parameters() const { return parameters_; }
  uint32_t ssrc() const { return fecSsrc_; }
  uint32_t protectedSsrc() const { return protectedSsrc_; }
  // Stores the packet (an RTP packet of the protected SSRC) in the generator.
  void addPacketAndGenerateFec(const uint8_t* data, size_t size);
  bool fecAvailable() const { return !ready_.empty(); }
  // The FEC packets that became available, as whole RTP packets, in order.
  std::vector<std::vector<uint8_t>> getFecPackets();
  uint16_t nextSequenceNumber() const { return sequence_; }
  uint32_t timestampOffset() const { return timestampOffset_; }

 private:
  int32_t payloadType_;
  uint32_t fecSsrc_;
  uint32_t protectedSsrc_;
  Clock clock_;
  KivoFecParameters parameters_;
  KivoFlexfecGenerator generator_;
  std::vector<std::vector<uint8_t>> ready_;
  uint16_t sequence_;
  uint32_t timestampOffset_;
};

// The receiver of one FEC stream protecting one SSRC. Media packets are kept (a bounded window)
// so that a FEC packet missing exactly one of its packets rebuilds it; FEC packets wait (bounded)
// for their media packets. Rebuilt packets go to the callback, whole RTP packets.
class KivoFlexfecReceiver {
 public:
  using Recovered = std::function<void(std::vector<uint8_t> packet)>;
  static constexpr size_t kMediaWindow = 256;
  static constexpr size_t kMaxPendingFec = 64;

  KivoFlexfecReceiver(uint32_t fecSsrc, uint32_t protectedSsrc, Recovered recovered);
  // A packet of the protected SSRC (copied).
  void onMediaPacket(const uint8_t* data, size_t size);
  // A packet of the FEC SSRC; false when it is no usable FEC packet.
  bool onFecPacket(const uint8_t* data, size_t size);

  struct Counters {
    uint64_t mediaPackets = 0;
    uint64_t fecPackets = 0;
    uint64_t malformedFec = 0;
    uint64_t recovered = 0;
  };
  const Counters& counters() const { return counters_; }

 private:
  struct PendingFec {
    KivoFlexfecHeader header;
    std::vector<uint8_t> bytes;  // the body, which header.payload points into
  };
  void storeMedia(std::vector<uint8_t> packet, uint16_t seq);
  void attemptRecovery();
  // 1: rebuilt, 0: nothing to do yet, -1: the FEC packet is of no more use.
  int tryRecover(const PendingFec& fec);

  uint32_t fecSsrc_;
  uint32_t protectedSsrc_;
  Recovered recovered_;
  std::map<uint16_t, std::vector<uint8_t>> media_;
  std::deque<uint16_t> mediaOrder_;
  std::deque<PendingFec> fec_;
  Counters counters_;
  std::chrono::steady_clock::time_point lastLog_{};
  bool logged_ = false;
};

// The sender-creation checks of one voice channel, in order; none when one fails (its line is
// logged). Then the factor from the rate, the clamped frames and the mask type are set and logged.
struct KivoVoiceChannelConfig {
  bool sendStream = false;
  uint32_t audioSsrc = 0;
  uint32_t flexfecSsrc = 0;
  int32_t flexfecPayloadType = -1;
  bool enableAudioFlexfec = false;
  int32_t audioFlexfecRate = 100;
  int32_t audioFlexfecMaxFrames = 4;
  bool audioFlexfecMode = false;
};
// Protection factor for a rate 0..300: min(255, rate * 255 / 100) (warning above 255).
int32_t KivoFlexfecFactorForRate(int32_t rate);
std::unique_ptr<KivoFlexfecSender> KivoMaybeCreateAudioFlexfecSender(const KivoVoiceChannelConfig& config,
                                                                      KivoFlexfecSender::Clock clock = nullptr);

}  // namespace kivo
