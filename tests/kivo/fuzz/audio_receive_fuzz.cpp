// Received audio as the receive buffer takes it from the network: a run of packets (sequence
// number, timestamp, Opus payload) read from the input must end without a crash, hang or
// sanitizer report, with NACK on and off. Every call must stay within the buffer's bounds
// (frames concealed, samples handed on, packets held and NACK entries), and the buffer's
// figures must agree with what it did: every non-empty packet is counted once as inserted or
// dropped as late, no more packets are decoded than were inserted, the sink receives exactly
// the samples counted as decoded, and the output level is the peak of those samples.
#include "kivo_audio_receive_buffer.h"
#include "kivo_log.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using kivo::KivoAudioReceiveBuffer;

// Opus frames are at most 120 ms; a call decodes the held packets and one concealed gap.
constexpr uint64_t kMaxSamplesPerCall =
    (static_cast<uint64_t>(KivoAudioReceiveBuffer::kMaxGapFrames) + KivoAudioReceiveBuffer::kMaxWaiting + 1) *
    (KivoAudioReceiveBuffer::kRate * 120 / 1000);

void Check(bool invariant) {
  if (!invariant) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kivo::KivoSetLogLevel(60000);
  uint64_t delivered = 0;
  uint64_t callSamples = 0;
  int32_t peak = 0;
  KivoAudioReceiveBuffer buffer([&](const int16_t* samples, size_t samplesPerChannel) {
    delivered += samplesPerChannel;
    callSamples += samplesPerChannel;
    for (size_t i = 0; i < samplesPerChannel * KivoAudioReceiveBuffer::kChannels; ++i)
      peak = std::max(peak, std::abs(static_cast<int32_t>(samples[i])));
  });
  buffer.setNackEnabled(size > 0 && (data[0] & 1));
  size_t pos = size > 0 ? 1 : 0;
  uint64_t packets = 0;
  // Each packet: 2 bytes sequence number, 4 bytes timestamp, 1 byte length, then the payload.
  while (pos + 7 <= size) {
    const uint16_t seq = static_cast<uint16_t>(data[pos] << 8 | data[pos + 1]);
    const uint32_t ts = static_cast<uint32_t>(data[pos + 2]) << 24 | static_cast<uint32_t>(data[pos + 3]) << 16 |
                        static_cast<uint32_t>(data[pos + 4]) << 8 | data[pos + 5];
    size_t length = data[pos + 6];
    pos += 7;
    if (length > size - pos) length = size - pos;
    const uint64_t concealedBefore = buffer.counters().concealedFrames;
    callSamples = 0;
    const int result = buffer.insertPacket(seq, ts, data + pos, length);
    Check(result == (length == 0 ? -1 : 0));
    packets += length > 0;
    Check(buffer.counters().concealedFrames - concealedBefore <=
          static_cast<uint64_t>(KivoAudioReceiveBuffer::kMaxGapFrames));
    Check(callSamples <= kMaxSamplesPerCall);
    Check(buffer.heldPackets() <= KivoAudioReceiveBuffer::kMaxWaiting + 1);
    Check(buffer.nackList().size() <= kivo::KivoNackList::kMaxListSize);
    pos += length;
    buffer.updateNackListForTests(seq, ts);
  }
  const KivoAudioReceiveBuffer::Counters counters = buffer.counters();
  Check(counters.inserted + counters.droppedLate == packets);
  Check(counters.decodedPackets <= counters.inserted);
  Check(counters.decodedSamples == delivered);
  Check(buffer.takeOutputLevel() == std::min(peak, 32767));
  Check(buffer.bufferedMs() <= static_cast<int32_t>(KivoAudioReceiveBuffer::kMaxWaiting + 1) * 120);
  return 0;
}
