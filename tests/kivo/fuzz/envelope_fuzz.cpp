// Incoming signalling as the host delivers it (compressed or plain) through the filter and
// every manager: any bytes must end without a crash, hang or exception.
#include "kivo_call_mgr.h"
#include "kivo_channel_mgr.h"
#include "kivo_log.h"
#include "kivo_message_mgr.h"
#include "kivo_signaling_channel_mgr.h"
#include "mf_zlib_utils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Handlers : kivo::KivoChannelMgrHandler, kivo::KivoCallMgrHandler, kivo::KivoMessageMgrHandler {};

struct Stack {
  Stack() : sig(nullptr), call(&sig), channel(&sig), message(&sig) {
    kivo::KivoSetLogLevel(60000);
    call.registerHandler(&handlers);
    channel.registerHandler(&handlers);
    message.registerHandler(&handlers);
  }
  Handlers handlers;
  kivo::KivoSignalingChannelMgr sig;
  kivo::KivoCallMgr call;
  kivo::KivoChannelMgr channel;
  kivo::KivoMessageMgr message;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Stack* stack = new Stack();
  std::string text(reinterpret_cast<const char*>(data), size);
  if (kivo::MFZLibUtils::looksLikeZlib(data, size)) {
    auto inflated = kivo::MFZLibUtils::dataUseZLibDecompressWithData(data, size, 1u << 20);
    if (!inflated) return 0;
    if (inflated->size() > (1u << 20)) std::abort();  // the inflate limit holds
    text.assign(inflated->begin(), inflated->end());
  }
  stack->sig.recvMessage(text);
  return 0;
}
