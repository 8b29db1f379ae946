// Received audio as the receive buffer takes it from the network: a run of packets (sequence
// number, timestamp, Opus payload) read from the input must end without a crash, hang or
// sanitizer report, with NACK on and off.
#include "kivo_audio_receive_buffer.h"
#include "kivo_log.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kivo::KivoSetLogLevel(60000);
  kivo::KivoAudioReceiveBuffer buffer([](const int16_t*, size_t) {});
  buffer.setNackEnabled(size > 0 && (data[0] & 1));
  size_t pos = size > 0 ? 1 : 0;
  // Each packet: 2 bytes sequence number, 4 bytes timestamp, 1 byte length, then the payload.
  while (pos + 7 <= size) {
    const uint16_t seq = static_cast<uint16_t>(data[pos] << 8 | data[pos + 1]);
    const uint32_t ts = static_cast<uint32_t>(data[pos + 2]) << 24 | static_cast<uint32_t>(data[pos + 3]) << 16 |
                        static_cast<uint32_t>(data[pos + 4]) << 8 | data[pos + 5];
    size_t length = data[pos + 6];
    pos += 7;
    if (length > size - pos) length = size - pos;
    buffer.insertPacket(seq, ts, data + pos, length);
    pos += length;
    buffer.updateNackListForTests(seq, ts);
  }
  (void)buffer.nackList();
  (void)buffer.takeOutputLevel();
  (void)buffer.bufferedMs();
  return 0;
}
