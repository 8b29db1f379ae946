// Test-only instrument of the controller: the engine it drives.
#include "KivoController.h"

void KivoController::setEngineForTesting(std::shared_ptr<IKivoEngine> engine) {
  std::lock_guard<std::mutex> lock(mutex_);
  engine_ = std::move(engine);
}
