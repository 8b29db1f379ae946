// The receiver-estimate feedback (RTCP payload-specific feedback, format 15) in its two forms:
// "REMB" (a receiver's estimate) and "PEMB" (the far end announcing the bitrate it wants), and
// the receiving side's rule for logging and remembering incoming values.
// Threads: plain functions; KivoRembReceiver is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivo {

struct KivoRemb {
  uint32_t senderSsrc = 0;
  uint32_t mediaSsrc = 0;
  uint64_t bitrateBps = 0;
  std::vector<uint32_t> ssrcs;
  bool peer = false;  // the "PEMB" form
};

// Parses the packet's payload (what follows the 4-byte RTCP header: sender SSRC, media SSRC and
// the FCI starting with the identifier). Refusals log the reason and return false.
bool KivoParseRemb(const uint8_t* payload, size_t length, KivoRemb* out);
// The FCI: identifier, SSRC count, exponent and mantissa, SSRCs. The bitrate is written in the
// form's 18-bit mantissa with the smallest exponent that holds it (values that do not fit in
// 2^63 are capped).
std::vector<uint8_t> KivoBuildRembFci(const KivoRemb& remb);
// The whole RTCP packet (header with format 15 and packet type 206, then the payload).
std::vector<uint8_t> KivoBuildRembPacket(const KivoRemb& remb);

// The RTCP receiver's rule: a value 75000 or more above the remembered one, or any value below it
// (the difference as unsigned 32-bit), is logged ("Incoming REMB: ") and remembered; otherwise
// neither. Returns whether it was remembered.
class KivoRembReceiver {
 public:
  bool onRemb(uint32_t bitrateBps);
  uint32_t remembered() const { return remembered_; }

 private:
  uint32_t remembered_ = 0;
};

}  // namespace kivo
