// Received audio as the receive buffer takes it from the network: a run of packets (sequence
// number, timestamp, Opus payload) read from the input must end without a crash, hang or
// sanitizer report, with NACK on and off, and the buffer's figures must agree with what it did:
// every non-empty packet is counted once as inserted or dropped as late, no more packets are
// decoded than were inserted, the sink receives exactly the samples counted as decoded, and the
// output level is the peak of those samples.
#include "kivo_audio_receive_buffer.h"
#include "kivo_log.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kivo::KivoSetLogLevel(60000);
  uint64_t delivered = 0;
  int32_t peak = 0;
  kivo::KivoAudioReceiveBuffer buffer([&](const int16_t* samples, size_t samplesPerChannel) {
    delivered += samplesPerChannel;
    for (size_t i = 0; i < samplesPerChannel * kivo::KivoAudioReceiveBuffer::kChannels; ++i)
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
    const int result = buffer.insertPacket(seq, ts, data + pos, length);
    if (result != (length == 0 ? -1 : 0)) std::abort();
    packets += length > 0;
    pos += length;
    buffer.updateNackListForTests(seq, ts);
  }
  const kivo::KivoAudioReceiveBuffer::Counters counters = buffer.counters();
  if (counters.inserted + counters.droppedLate != packets) std::abort();
  if (counters.decodedPackets > counters.inserted) std::abort();
  if (counters.decodedSamples != delivered) std::abort();
  if (buffer.takeOutputLevel() != std::min(peak, 32767)) std::abort();
  (void)buffer.nackList();
  (void)buffer.bufferedMs();
  return 0;
}
