/*
 * Reads and writes the receiver-estimate feedback of RTCP packet type 206, format 15, and applies
 * the receiver's rule for remembering incoming values. KivoParseRemb takes the payload after the
 * RTCP header and checks length, identifier, SSRC count and bitrate, in that order.
 * KivoBuildRembFci packs a KivoRemb into the FCI, and KivoBuildRembPacket puts the RTCP header and
 * the two SSRCs in front of it. Every 32-bit field is big-endian through Read32 and Write32.
 * KivoRembReceiver keeps one remembered value between calls.
 */
#include "kivo_remb.h"

#include "kivo_rtc_log.h"

namespace kivo {
namespace {

constexpr uint32_t kRemb = 0x52454D42;  // "REMB"
constexpr uint32_t kPemb = 0x50454D42;  // "PEMB"
constexpr size_t kCommonFeedbackLength = 8;

uint32_t Read32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void Write32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

}  // namespace

// The 16-byte minimum covers the sender SSRC, the media SSRC, the identifier and the
// count/exponent/mantissa word.
bool KivoParseRemb(const uint8_t* payload, size_t length, KivoRemb* out) {
  if (!payload || length < 16) {
    RTC_LOGI("Payload length %zu is too small for Remb packet.", payload ? length : size_t{0});
    return false;
  }
  const uint32_t identifier = Read32(payload + 8);
  if (identifier != kRemb && identifier != kPemb) {
    RTC_LOGI("REMB identifier not found, not a REMB packet.");
    return false;
  }
  const uint8_t count = payload[12];
  // The length must match the count exactly: 8 bytes of SSRCs, 8 for the identifier and the
  // bitrate word, then 4 per listed SSRC. One SSRC means 20 bytes.
  if (length != kCommonFeedbackLength + (2 + size_t{count}) * 4) {
    RTC_LOGI("Payload size %zu does not match %u ssrcs.", length, static_cast<unsigned>(count));
    return false;
  }
  // The exponent takes 6 bits and the mantissa 18, split across bytes 13 to 15.
  const uint8_t exponent = payload[13] >> 2;
  const uint64_t mantissa = (static_cast<uint64_t>(payload[13] & 0x03) << 16) |
                            (static_cast<uint64_t>(payload[14]) << 8) | payload[15];
  const uint64_t bitrate = mantissa << exponent;
  // Shifting back detects bits lost off the top, so a value that does not fit in 64 bits is
  // refused rather than truncated.
  if ((bitrate >> exponent) != mantissa) {
    RTC_LOGE("Invalid remb bitrate value : %llu*2^%u", static_cast<unsigned long long>(mantissa),
             static_cast<unsigned>(exponent));
    return false;
  }
  KivoRemb remb;
  remb.senderSsrc = Read32(payload);
  remb.mediaSsrc = Read32(payload + 4);
  remb.bitrateBps = bitrate;
  remb.peer = identifier == kPemb;
  for (size_t i = 0; i < count; ++i) remb.ssrcs.push_back(Read32(payload + 16 + 4 * i));
  *out = std::move(remb);
  return true;
}

std::vector<uint8_t> KivoBuildRembFci(const KivoRemb& remb) {
  uint64_t mantissa = remb.bitrateBps;
  uint8_t exponent = 0;
  // Example: 1000000 bps halves twice to 250000, which is below 2^18 = 262144, giving exponent 2
  // and mantissa 250000. In general the halving drops low bits.
  while (mantissa >= (1u << 18) && exponent < 63) {
    mantissa >>= 1;
    ++exponent;
  }
  if (mantissa >= (1u << 18)) mantissa = (1u << 18) - 1;
  std::vector<uint8_t> out;
  Write32(out, remb.peer ? kPemb : kRemb);
  // At most 255 SSRCs fit the one-byte count; any beyond that are not written.
  const size_t count = remb.ssrcs.size() > 255 ? 255 : remb.ssrcs.size();
  out.push_back(static_cast<uint8_t>(count));
  out.push_back(static_cast<uint8_t>((exponent << 2) | ((mantissa >> 16) & 0x03)));
  out.push_back(static_cast<uint8_t>(mantissa >> 8));
  out.push_back(static_cast<uint8_t>(mantissa));
  for (size_t i = 0; i < count; ++i) Write32(out, remb.ssrcs[i]);
  return out;
}

std::vector<uint8_t> KivoBuildRembPacket(const KivoRemb& remb) {
  const std::vector<uint8_t> fci = KivoBuildRembFci(remb);
  // The RTCP length field is in 32-bit words minus one. With one SSRC the FCI is 12 bytes and the
  // packet 24, so the field is 5.
  const size_t words = (4 + 8 + fci.size()) / 4 - 1;
  std::vector<uint8_t> out;
  out.push_back(0x80 | 15);  // version 2, format 15
  out.push_back(206);        // payload-specific feedback
  out.push_back(static_cast<uint8_t>(words >> 8));
  out.push_back(static_cast<uint8_t>(words));
  Write32(out, remb.senderSsrc);
  Write32(out, remb.mediaSsrc);
  out.insert(out.end(), fci.begin(), fci.end());
  return out;
}

bool KivoRembReceiver::onRemb(uint32_t bitrateBps) {
  // The subtraction wraps as unsigned. A drop below the remembered value gives a huge difference
  // and passes, while a rise under 75000 does not. Example: with 500000 remembered, 550000 is
  // ignored and 400000 is taken.
  if (static_cast<uint32_t>(bitrateBps - remembered_) < 75000u) return false;
  KivoRtcLogFormat(__FILE__, __LINE__, 1, "Incoming REMB: %u", bitrateBps);
  remembered_ = bitrateBps;
  return true;
}

}  // namespace kivo
