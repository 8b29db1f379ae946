/*
 * Builds and consumes FlexFEC repair packets that protect one RTP media stream by XOR. On the
 * sending side, KivoFlexfecGenerator collects the protected SSRC's packets into groups of
 * maxFrames frames. It sizes and splits each group with KivoFecPacketCount and KivoFecMasks and
 * turns every mask into a body through KivoWriteFlexfecBody. KivoFlexfecSender then wraps those
 * bodies in RTP headers carrying its own SSRC, sequence and timestamp. On the receiving side,
 * KivoFlexfecReceiver keeps a window of recent media and a bounded queue of parsed bodies, and
 * rebuilds any packet that is the only one missing from a body.
 */
#include "kivo_flexfec.h"

#include "kivo_rtc_log.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace kivo {

namespace {

// Network byte order: the first byte is the most significant.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Read32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void Write16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void Write32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// FlexFEC header: 12 bytes of recovery fields and SSRC count, then per SSRC its SSRC, SN base and
// the mask in one, two or three k-bit chunks (15, 31 and 63 mask bits).
constexpr size_t kFixedPart = 12;
constexpr size_t kSsrcPart = 4;
// Cumulative mask sizes: one chunk covers offsets 0 to 14, two cover 0 to 45, and three cover 0 to
// 108.
constexpr size_t kMaskBits15 = 15;
constexpr size_t kMaskBits46 = 46;
constexpr size_t kMaskBits109 = 109;

// The sender's default clock, in milliseconds of the steady clock.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool KivoReadRtpHeader(const uint8_t* data, size_t size, KivoRtpHeader* out) {
  // Only version 2 packets are accepted; the top two bits of the first byte carry the version.
  if (!data || size < kRtpHeaderSize || (data[0] >> 6) != 2) return false;
  KivoRtpHeader h;
  h.padding = (data[0] & 0x20) != 0;
  h.extension = (data[0] & 0x10) != 0;
  h.csrcCount = data[0] & 0x0f;
  h.marker = (data[1] & 0x80) != 0;
  h.payloadType = data[1] & 0x7f;
  h.sequenceNumber = Read16(data + 2);
  h.timestamp = Read32(data + 4);
  h.ssrc = Read32(data + 8);
  // Each CSRC adds 4 bytes, and an extension adds a 4-byte header plus its length in 32-bit words.
  // Example: no CSRCs and a one-word extension give a 20-byte header.
  size_t header = kRtpHeaderSize + 4u * h.csrcCount;
  if (header > size) return false;
  if (h.extension) {
    if (header + 4 > size) return false;
    const size_t words = Read16(data + header + 2);
    header += 4 + 4 * words;
    if (header > size) return false;
  }
  size_t padding = 0;
  if (h.padding) {
    if (size == header) return false;
    // The last byte counts the padding bytes, itself included; a count of zero or one larger than
    // what follows the header is rejected. With a 20-byte header, 100 bytes in all and a last byte
    // of 4, the payload is 76 bytes.
    padding = data[size - 1];
    if (padding == 0 || header + padding > size) return false;
  }
  h.headerSize = header;
  h.payloadSize = size - header - padding;
  *out = h;
  return true;
}

std::vector<std::vector<bool>> KivoFecMasks(size_t mediaPackets, size_t fecPackets, KivoFecMaskType type) {
  std::vector<std::vector<bool>> masks;
  if (mediaPackets == 0 || fecPackets == 0) return masks;
  // The count is capped at the number of media packets, and every media packet lands in exactly
  // one mask.
  fecPackets = std::min(fecPackets, mediaPackets);
  masks.assign(fecPackets, std::vector<bool>(mediaPackets, false));
  for (size_t i = 0; i < mediaPackets; ++i) {
    // Example with 6 media and 2 FEC packets: bursty puts packets 0 to 2 in mask 0 and 3 to 5 in
    // mask 1, while random interleaves 0, 2, 4 and 1, 3, 5.
    const size_t j = type == KivoFecMaskType::kBursty ? i * fecPackets / mediaPackets : i % fecPackets;
    masks[j][i] = true;
  }
  return masks;
}

size_t KivoFecPacketCount(size_t mediaPackets, int32_t factor) {
  if (mediaPackets == 0 || factor <= 0) return 0;
  // factor is in 256ths, rounded to nearest: 10 packets at factor 51 give (510 + 128) / 256 = 2.
  // Any positive factor yields at least one FEC packet and never more than the media packets.
  size_t count = (mediaPackets * static_cast<size_t>(factor) + 128) / 256;
  if (count == 0) count = 1;
  return std::min(count, mediaPackets);
}

std::vector<uint8_t> KivoWriteFlexfecBody(uint32_t protectedSsrc, uint16_t snBase,
                                          const std::vector<const std::vector<uint8_t>*>& given) {
  // Packets that break the preconditions are left out rather than read past.
  std::vector<const std::vector<uint8_t>*> packets;
  // The offset is a 16-bit difference, so numbers wrap: base 65534 and sequence 1 give offset 3. A
  // packet older than the base wraps to a large offset and is dropped.
  for (const auto* p : given) {
    if (p && p->size() >= kRtpHeaderSize && p->size() <= kFlexfecMaxPacketSize &&
        static_cast<uint16_t>(Read16(p->data() + 2) - snBase) < kMaskBits109)
      packets.push_back(p);
  }
  size_t payload = 0;
  size_t maxOffset = 0;
  for (const auto* p : packets) {
    payload = std::max(payload, p->size() - kRtpHeaderSize);
    maxOffset = std::max<size_t>(maxOffset, static_cast<uint16_t>(Read16(p->data() + 2) - snBase));
  }
  // The smallest mask that holds the largest offset is used. That gives a 20-, 24- or 32-byte
  // header, the same sizes KivoReadFlexfecBody walks.
  const size_t maskBits = maxOffset < kMaskBits15 ? kMaskBits15 : maxOffset < kMaskBits46 ? kMaskBits46 : kMaskBits109;
  const size_t header = kFixedPart + kSsrcPart + 2 + (maskBits == kMaskBits15 ? 2 : maskBits == kMaskBits46 ? 6 : 14);
  // The payload area is as long as the longest covered payload, and shorter payloads XOR in as if
  // padded with zeros. The recovered length field tells how much of the area belongs to a rebuilt
  // packet.
  std::vector<uint8_t> body(header + payload, 0);
  uint8_t byte0 = 0, byte1 = 0;
  uint16_t length = 0;
  uint32_t timestamp = 0;
  uint8_t* out = body.data() + header;
  for (const auto* p : packets) {
    const uint8_t* d = p->data();
    byte0 ^= d[0];
    byte1 ^= d[1];
    // Everything after the fixed 12 bytes is protected as payload, so CSRCs, header extensions and
    // padding come back byte for byte on recovery.
    length ^= static_cast<uint16_t>(p->size() - kRtpHeaderSize);
    timestamp ^= Read32(d + 4);
    for (size_t i = kRtpHeaderSize; i < p->size(); ++i) out[i - kRtpHeaderSize] ^= d[i];
  }
  body[0] = byte0 & 0x3f;  // R = 0, F = 0: flexible mask
  body[1] = byte1;
  Write16(&body[2], length);
  Write32(&body[4], timestamp);
  body[8] = 1;  // SSRCCount; 3 reserved bytes stay 0
  Write32(&body[12], protectedSsrc);
  Write16(&body[16], snBase);
  // The mask bits, MSB first after each chunk's k-bit.
  std::vector<bool> mask(kMaskBits109, false);
  // A body with no usable packets keeps an all-zero mask, which KivoReadFlexfecBody turns away.
  for (const auto* p : packets) mask[static_cast<uint16_t>(Read16(p->data() + 2) - snBase)] = true;
  uint8_t* m = &body[18];
  // The top bit of each chunk is its k-bit, set only on the last chunk used so a reader knows
  // where the mask ends. The remaining bits are offsets, with the lowest offset in the highest
  // position.
  uint16_t chunk1 = maskBits == kMaskBits15 ? 0x8000 : 0;
  for (size_t i = 0; i < 15; ++i)
    if (mask[i]) chunk1 |= static_cast<uint16_t>(1u << (14 - i));
  Write16(m, chunk1);
  if (maskBits >= kMaskBits46) {
    uint32_t chunk2 = maskBits == kMaskBits46 ? 0x80000000u : 0;
    for (size_t i = 0; i < 31; ++i)
      if (mask[15 + i]) chunk2 |= 1u << (30 - i);
    Write32(m + 2, chunk2);
  }
  if (maskBits == kMaskBits109) {
    // The third chunk is always the last, so its k-bit is always set.
    uint64_t chunk3 = 0x8000000000000000ull;
    for (size_t i = 0; i < 63; ++i)
      if (mask[46 + i]) chunk3 |= 1ull << (62 - i);
    Write32(m + 6, static_cast<uint32_t>(chunk3 >> 32));
    Write32(m + 10, static_cast<uint32_t>(chunk3));
  }
  return body;
}

bool KivoReadFlexfecBody(const uint8_t* data, size_t size, KivoFlexfecHeader* out) {
  // 20 bytes is the smallest possible header: the fixed part, the SSRC, the SN base and the first
  // mask chunk.
  if (!data || size < kFixedPart + kSsrcPart + 4) return false;
  if (data[0] & 0xc0) return false;  // R or F set: retransmission or fixed-mask forms
  if (data[8] != 1) return false;    // exactly one protected SSRC
  KivoFlexfecHeader h;
  h.recoveryByte0 = data[0];
  h.recoveryByte1 = data[1];
  h.lengthRecovery = Read16(data + 2);
  h.timestampRecovery = Read32(data + 4);
  h.protectedSsrc = Read32(data + 12);
  h.snBase = Read16(data + 16);
  const uint8_t* m = data + 18;
  const uint16_t chunk1 = Read16(m);
  // Offsets are collected in ascending order across the chunks. Each clear k-bit extends the
  // header before the next chunk is read.
  for (size_t i = 0; i < 15; ++i)
    if (chunk1 & (1u << (14 - i))) h.offsets.push_back(static_cast<uint16_t>(i));
  size_t header = 20;
  if (!(chunk1 & 0x8000)) {
    header = 24;
    if (size < header) return false;
    const uint32_t chunk2 = Read32(m + 2);
    for (size_t i = 0; i < 31; ++i)
      if (chunk2 & (1u << (30 - i))) h.offsets.push_back(static_cast<uint16_t>(15 + i));
    if (!(chunk2 & 0x80000000u)) {
      header = 32;
      if (size < header) return false;
      const uint64_t chunk3 = (static_cast<uint64_t>(Read32(m + 6)) << 32) | Read32(m + 10);
      for (size_t i = 0; i < 63; ++i)
        if (chunk3 & (1ull << (62 - i))) h.offsets.push_back(static_cast<uint16_t>(46 + i));
    }
  }
  // A mask without offsets protects nothing and is rejected, as is a payload longer than any
  // packet this code would rebuild.
  if (h.offsets.empty()) return false;
  if (size - header > kFlexfecMaxPacketSize - kRtpHeaderSize) return false;
  h.headerSize = header;
  // payload points into the caller's buffer and is valid only as long as that buffer is.
  h.payload = data + header;
  h.payloadSize = size - header;
  *out = std::move(h);
  return true;
}

void KivoFlexfecGenerator::addPacket(const uint8_t* data, size_t size) {
  KivoRtpHeader rtp;
  if (size > kFlexfecMaxPacketSize || !KivoReadRtpHeader(data, size, &rtp)) return;
  // Parameters are captured when a group starts, so a setParameters call mid-group affects only
  // the next group. The first packet's SSRC also fixes which stream the group follows.
  if (!inGroup_) {
    group_ = pending_;
    group_.maxFrames = std::clamp(group_.maxFrames, kFlexfecMinFrames, kFlexfecMaxFrames);
    inGroup_ = true;
    frames_ = 0;
    ssrc_ = rtp.ssrc;
    media_.clear();
  }
  if (rtp.ssrc != ssrc_) return;
  // Packets beyond kFlexfecMaxMediaPackets are not stored, but their marker bits still count
  // toward the group's frames.
  if (media_.size() < kFlexfecMaxMediaPackets) media_.emplace_back(data, data + size);
  // A marker bit ends a frame, and FEC is produced only once maxFrames frames have ended.
  if (!rtp.marker) return;
  if (++frames_ < group_.maxFrames) return;
  // The group is complete: its FEC packets, with the group's parameters.
  const size_t count = KivoFecPacketCount(media_.size(), group_.protectionFactor);
  const auto masks = KivoFecMasks(media_.size(), count, group_.maskType);
  // The group's first stored packet sets the sequence base from which every mask offset counts.
  const uint16_t base = Read16(media_.front().data() + 2);
  for (const auto& mask : masks) {
    std::vector<const std::vector<uint8_t>*> covered;
    for (size_t i = 0; i < mask.size(); ++i)
      if (mask[i]) covered.push_back(&media_[i]);
    // Offsets within the group (at most 47): the packets' own numbers are consecutive.
    ready_.push_back(KivoWriteFlexfecBody(ssrc_, base, covered));
  }
  inGroup_ = false;
  media_.clear();
}

std::vector<std::vector<uint8_t>> KivoFlexfecGenerator::takeFecBodies() {
  std::vector<std::vector<uint8_t>> out;
  // Swapping hands over every finished body and leaves the queue empty.
  out.swap(ready_);
  return out;
}

KivoFlexfecSender::KivoFlexfecSender(int32_t payloadType, uint32_t fecSsrc, uint32_t protectedSsrc, Clock clock)
    : payloadType_(payloadType), fecSsrc_(fecSsrc), protectedSsrc_(protectedSsrc), clock_(std::move(clock)) {
  if (!clock_) clock_ = SteadyMs;
  std::random_device seed;
  std::mt19937 rng(seed());
  // The first sequence number and the timestamp offset are random for each sender; the sequence
  // starts between 1 and 32767.
  sequence_ = static_cast<uint16_t>(std::uniform_int_distribution<uint32_t>(1, 32767)(rng));
  timestampOffset_ = std::uniform_int_distribution<uint32_t>()(rng);
  RTC_LOGI("Generate FlexFECSender ssrc : %u payload_type: %d protected_media_ssrc: %u", fecSsrc_, payloadType_,
           protectedSsrc_);
}

void KivoFlexfecSender::setParameters(const KivoFecParameters& parameters) {
  parameters_ = parameters;
  generator_.setParameters(parameters);
}

void KivoFlexfecSender::addPacketAndGenerateFec(const uint8_t* data, size_t size) {
  KivoRtpHeader rtp;
  // Packets of any other SSRC never reach the generator.
  if (!KivoReadRtpHeader(data, size, &rtp) || rtp.ssrc != protectedSsrc_) return;
  generator_.addPacket(data, size);
  for (auto& body : generator_.takeFecBodies()) ready_.push_back(std::move(body));
}

std::vector<std::vector<uint8_t>> KivoFlexfecSender::getFecPackets() {
  std::vector<std::vector<uint8_t>> out;
  // All packets returned by one call share one timestamp on a 90 kHz clock. At clock 1000 ms it is
  // the offset plus 90000, wrapping at 32 bits.
  const uint32_t timestamp = timestampOffset_ + static_cast<uint32_t>(90 * clock_());
  for (auto& body : ready_) {
    std::vector<uint8_t> packet(kRtpHeaderSize + body.size());
    // 0x80 means version 2 with no padding, extension or CSRCs, so the body starts right after the
    // 12-byte header.
    packet[0] = 0x80;
    packet[1] = static_cast<uint8_t>(payloadType_ & 0x7f);
    // The sequence number grows by one per packet and wraps after 65535.
    Write16(&packet[2], sequence_++);
    Write32(&packet[4], timestamp);
    Write32(&packet[8], fecSsrc_);
    std::memcpy(packet.data() + kRtpHeaderSize, body.data(), body.size());
    out.push_back(std::move(packet));
  }
  ready_.clear();
  return out;
}

KivoFlexfecReceiver::KivoFlexfecReceiver(uint32_t fecSsrc, uint32_t protectedSsrc, Recovered recovered)
    : fecSsrc_(fecSsrc), protectedSsrc_(protectedSsrc), recovered_(std::move(recovered)) {}

void KivoFlexfecReceiver::storeMedia(std::vector<uint8_t> packet, uint16_t seq) {
  if (media_.count(seq)) return;  // a duplicate (or a packet already rebuilt)
  media_.emplace(seq, std::move(packet));
  mediaOrder_.push_back(seq);
  // Eviction follows arrival order: once more than kMediaWindow packets are held, the one stored
  // earliest goes, whatever its sequence number.
  while (mediaOrder_.size() > kMediaWindow) {
    media_.erase(mediaOrder_.front());
    mediaOrder_.pop_front();
  }
}

void KivoFlexfecReceiver::onMediaPacket(const uint8_t* data, size_t size) {
  KivoRtpHeader rtp;
  // Oversized packets, unparsable headers and media of other SSRCs are ignored and not counted.
  if (size > kFlexfecMaxPacketSize || !KivoReadRtpHeader(data, size, &rtp) || rtp.ssrc != protectedSsrc_) return;
  ++counters_.mediaPackets;
  storeMedia(std::vector<uint8_t>(data, data + size), rtp.sequenceNumber);
  attemptRecovery();
}

bool KivoFlexfecReceiver::onFecPacket(const uint8_t* data, size_t size) {
  KivoRtpHeader rtp;
  KivoFlexfecHeader header;
  if (!KivoReadRtpHeader(data, size, &rtp) || rtp.ssrc != fecSsrc_ ||
      !KivoReadFlexfecBody(data + rtp.headerSize, rtp.payloadSize, &header) || header.protectedSsrc != protectedSsrc_) {
    // Every failure counts as malformed, including a wrong FEC SSRC or a wrong protected SSRC.
    ++counters_.malformedFec;
    return false;
  }
  ++counters_.fecPackets;
  PendingFec fec;
  // The body is copied, so the caller may reuse its buffer; only the copy is read later.
  fec.bytes.assign(data + rtp.headerSize, data + rtp.headerSize + rtp.payloadSize);
  fec.header = std::move(header);
  fec.header.payload = nullptr;  // read from bytes: the entry moves
  fec_.push_back(std::move(fec));
  while (fec_.size() > kMaxPendingFec) fec_.pop_front();
  attemptRecovery();
  return true;
}

void KivoFlexfecReceiver::attemptRecovery() {
  // A rebuilt packet can complete another FEC packet: go round until nothing changes.
  bool changed = true;
  while (changed) {
    changed = false;
    for (auto it = fec_.begin(); it != fec_.end();) {
      const int result = tryRecover(*it);
      if (result == 0) {
        ++it;
        continue;
      }
      // Any nonzero result removes the entry: -1 means there is nothing to rebuild or the body is
      // unusable, and 1 means one packet was rebuilt.
      it = fec_.erase(it);
      if (result > 0) {
        changed = true;
        break;  // the deque changed under the rebuilt packet's delivery
      }
    }
  }
}

int KivoFlexfecReceiver::tryRecover(const PendingFec& fec) {
  const KivoFlexfecHeader& h = fec.header;
  int missing = 0;
  uint16_t missingSeq = 0;
  for (uint16_t offset : h.offsets) {
    const uint16_t seq = static_cast<uint16_t>(h.snBase + offset);
    if (!media_.count(seq)) {
      ++missing;
      missingSeq = seq;
    }
  }
  // Results: -1 when nothing is missing; 0 when two or more packets are missing, so the body waits
  // for more media; 1 after a rebuild.
  if (missing == 0) return -1;
  if (missing > 1) return 0;
  // A packet older than everything kept is long gone from the playout: not rebuilt.
  if (!mediaOrder_.empty()) {
    const uint16_t newest = mediaOrder_.back();
    // A distance at or above 0x8000 means the missing number lies ahead of the newest, and it is
    // still tried. A packet behind the newest by kMediaWindow or more is given up.
    if (static_cast<uint16_t>(newest - missingSeq) < 0x8000 &&
        static_cast<uint16_t>(newest - missingSeq) >= kMediaWindow)
      return -1;
  }
  uint8_t byte0 = h.recoveryByte0, byte1 = h.recoveryByte1;
  uint16_t length = h.lengthRecovery;
  uint32_t timestamp = h.timestampRecovery;
  const uint8_t* body = fec.bytes.data() + h.headerSize;
  // Starting from the recovery fields and the FEC payload, XORing in every present covered packet
  // leaves the missing packet's fields. Example: for a body over 100, 101 and 102 with 101
  // missing, 100 and 102 are XORed in.
  std::vector<uint8_t> payload(body, body + h.payloadSize);
  for (uint16_t offset : h.offsets) {
    const uint16_t seq = static_cast<uint16_t>(h.snBase + offset);
    if (seq == missingSeq) continue;
    const std::vector<uint8_t>& p = media_.at(seq);
    const size_t bytes = p.size() - kRtpHeaderSize;
    // A covered packet longer than the FEC payload shows that the body does not match the packets
    // held.
    if (bytes > payload.size()) {
      ++counters_.malformedFec;  // the FEC payload cannot have covered this packet
      return -1;
    }
    byte0 ^= p[0];
    byte1 ^= p[1];
    length ^= static_cast<uint16_t>(bytes);
    timestamp ^= Read32(p.data() + 4);
    for (size_t i = 0; i < bytes; ++i) payload[i] ^= p[kRtpHeaderSize + i];
  }
  // The recovered length must fit both the payload area and the largest packet accepted.
  if (length > payload.size() || length + kRtpHeaderSize > kFlexfecMaxPacketSize) {
    ++counters_.malformedFec;
    return -1;
  }
  std::vector<uint8_t> packet(kRtpHeaderSize + length);
  // The version bits are forced to 2; the padding, extension and CSRC-count bits come from the
  // XOR.
  packet[0] = static_cast<uint8_t>((byte0 & 0x3f) | 0x80);
  packet[1] = byte1;
  Write16(&packet[2], missingSeq);
  Write32(&packet[4], timestamp);
  Write32(&packet[8], protectedSsrc_);
  if (length) std::memcpy(packet.data() + kRtpHeaderSize, payload.data(), length);
  KivoRtpHeader rtp;
  // The rebuilt packet is parsed like any arrival, so an inconsistent header is counted and
  // dropped rather than delivered.
  if (!KivoReadRtpHeader(packet.data(), packet.size(), &rtp)) {
    ++counters_.malformedFec;
    return -1;
  }
  ++counters_.recovered;
  const auto now = std::chrono::steady_clock::now();
  // Recoveries are logged at most once every 10 seconds, while the counter still counts each one.
  if (!logged_ || now - lastLog_ >= std::chrono::milliseconds(10000)) {
    logged_ = true;
    lastLog_ = now;
    RTC_LOGI("Recovered media packet with SSRC: %u from FlexFEC stream with SSRC: %u. recovered_packet seq_num:%u",
             protectedSsrc_, fecSsrc_, static_cast<unsigned>(missingSeq));
  }
  // Stored before the callback, so bodies tried after this one count the sequence as present.
  storeMedia(packet, missingSeq);
  if (recovered_) recovered_(std::move(packet));
  return 1;
}

int32_t KivoFlexfecFactorForRate(int32_t rate) {
  if (rate <= 0) return 0;
  // rate is a percentage of kFlexfecMaxFactor, computed in 64 bits. A rate of 100 gives exactly
  // the maximum, and a result above the maximum is capped with a warning.
  const int64_t factor = static_cast<int64_t>(rate) * kFlexfecMaxFactor / 100;
  if (factor > kFlexfecMaxFactor) {
    RTC_LOGW("FlexFEC rate exceed max flexfec rate 255 .");
    return kFlexfecMaxFactor;
  }
  return static_cast<int32_t>(factor);
}

std::unique_ptr<KivoFlexfecSender> KivoMaybeCreateAudioFlexfecSender(const KivoVoiceChannelConfig& config,
                                                                      KivoFlexfecSender::Clock clock) {
  // Each unmet requirement logs its reason and yields no sender; the checks run in this order.
  if (!config.enableAudioFlexfec) {
    RTC_LOGI("Audio FlexFEC is disable.");
    return nullptr;
  }
  if (!config.sendStream) {
    RTC_LOGW("FlexFEC is enabled, but it is not voice send stream. Therefore disabling FlexFEC.");
    return nullptr;
  }
  if (config.audioSsrc == 0) {
    RTC_LOGW("FlexFEC is enabled, but no protected media SSRC given. Therefore disabling FlexFEC.");
    return nullptr;
  }
  if (config.flexfecSsrc == 0) {
    RTC_LOGW("FlexFEC is enabled, but no flexfec_ssrc given. Therefore disabling FlexFEC.");
    return nullptr;
  }
  if (config.flexfecPayloadType <= 0) {
    RTC_LOGW("FlexFEC is enabled, but no flexfec_payload_type given. Therefore disabling FlexFEC.");
    return nullptr;
  }
  auto sender = std::make_unique<KivoFlexfecSender>(config.flexfecPayloadType, config.flexfecSsrc, config.audioSsrc,
                                                    std::move(clock));
  KivoFecParameters parameters;
  parameters.protectionFactor = KivoFlexfecFactorForRate(config.audioFlexfecRate);
  parameters.maxFrames = config.audioFlexfecMaxFrames;
  // maxFrames is clamped here with a warning, and the generator clamps it again when each group
  // starts.
  if (parameters.maxFrames > kFlexfecMaxFrames) {
    RTC_LOGW("max_fec_frames:%dexceed max flexfec max fec frames 48 .", parameters.maxFrames);
    parameters.maxFrames = kFlexfecMaxFrames;
  } else if (parameters.maxFrames < kFlexfecMinFrames) {
    RTC_LOGW("max_fec_frames:%dless than min flexfec max fec frames 1.", parameters.maxFrames);
    parameters.maxFrames = kFlexfecMinFrames;
  }
  // A set mode selects bursty masks; otherwise the masks are random.
  parameters.maskType = config.audioFlexfecMode ? KivoFecMaskType::kBursty : KivoFecMaskType::kRandom;
  sender->setParameters(parameters);
  RTC_LOGI("FlexFEC is enabled, flexfec rate:%d max_fec_frames: %d mask_type: %d", parameters.protectionFactor,
           parameters.maxFrames, static_cast<int>(parameters.maskType));
  return sender;
}

}  // namespace kivo
