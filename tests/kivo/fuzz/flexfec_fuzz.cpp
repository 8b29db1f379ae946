// Received FlexFEC as the receive probe reads it from the network: a run of packets (each an RTP
// packet of the protected audio SSRC, of the announced FEC SSRC, or anything else) goes through
// the probe's reading, the FEC packet reader and the receiver; the far end's description is read
// for its audio stream. No crash, hang or sanitizer report, and nothing rebuilt is oversized.
#include "kivo_audio_flexfec.h"
#include "kivo_flexfec.h"
#include "kivo_flexfec_sdp.h"
#include "kivo_log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kAudio = 0x11223344;
constexpr uint32_t kFec = 0x55667788;

void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kivo::KivoSetLogLevel(60000);
  // The input as a description: its audio stream must read without a fault.
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)kivo::KivoStreamParamsText(kivo::KivoReadAudioStreamParams(text));
  (void)kivo::KivoAddFlexfecToAudioSection(text, kAudio, kFec);

  kivo::KivoAudioSettings settings;
  settings.enableAudioFlexfec = true;
  auto flexfec = std::make_shared<kivo::KivoAudioFlexfec>(settings);
  flexfec->addRecvStream(
      "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111 118\r\na=ssrc-group:FEC-FR 287454020 1432778632\r\n"
      "a=ssrc:287454020 cname:x\r\na=ssrc:1432778632 cname:x\r\n");
  // Each packet: 1 byte kind (0 audio, 1 FEC, else as given), 1 byte length, then its bytes; the
  // SSRC of audio and FEC packets is overwritten so that they reach the receiver.
  size_t pos = 0;
  std::vector<std::vector<uint8_t>> rebuilt;
  while (pos + 2 <= size) {
    const uint8_t kind = data[pos] % 3;
    size_t length = data[pos + 1];
    pos += 2;
    if (length > size - pos) length = size - pos;
    std::vector<uint8_t> packet(data + pos, data + pos + length);
    pos += length;
    if (kind < 2 && packet.size() >= 12) {
      packet[0] = static_cast<uint8_t>((packet[0] & 0x3f) | 0x80);
      packet[1] = static_cast<uint8_t>((packet[1] & 0x80) | (kind == 1 ? 118 : 111));
      Put32(&packet[8], kind == 1 ? kFec : kAudio);
    }
    kivo::KivoRtpHeader header;
    if (kivo::KivoReadRtpHeader(packet.data(), packet.size(), &header)) {
      kivo::KivoFlexfecHeader fec;
      (void)kivo::KivoReadFlexfecBody(packet.data() + header.headerSize, header.payloadSize, &fec);
    }
    flexfec->classifyReceived(packet.data(), packet.size(), &rebuilt);
    for (const auto& p : rebuilt) {
      if (p.size() > kivo::kFlexfecMaxPacketSize || !kivo::KivoReadRtpHeader(p.data(), p.size(), &header)) std::abort();
    }
    rebuilt.clear();
  }
  return 0;
}
