// Fuzz target: the receiver-estimate feedback reader (both forms) and the receiver's log rule.
#include "kivo_remb.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kivo::KivoRemb remb;
  if (kivo::KivoParseRemb(data, size, &remb)) {
    // What was read writes back to a packet that reads the same.
    const std::vector<uint8_t> packet = kivo::KivoBuildRembPacket(remb);
    kivo::KivoRemb again;
    if (!kivo::KivoParseRemb(packet.data() + 4, packet.size() - 4, &again) || again.peer != remb.peer ||
        again.ssrcs != remb.ssrcs) {
      __builtin_trap();
    }
    kivo::KivoRembReceiver receiver;
    receiver.onRemb(static_cast<uint32_t>(remb.bitrateBps));
  }
  return 0;
}
