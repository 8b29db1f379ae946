// Test-only instruments of the media engine (kept apart from the product paths).
#include "kivo_media_engine_impl.h"

namespace kivo {

void KivoMediaEngineImpl::setIceStateForTests(int state) {
  if (!signalingThread_) return;
  signalingThread_->invoke([this, state] { handleIceConnectionChange(generation_.load(), state); });
}

}  // namespace kivo
