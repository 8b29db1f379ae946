/*
 * Destroying a handler, or unregistering it explicitly, removes its registry entry and waits for
 * deliveries on other threads.
 */
#include "looper_handler.h"

#include "looper_registry.h"

namespace kivo {

LooperHandler::~LooperHandler() { unregisterFromLooper(); }

void LooperHandler::unregisterFromLooper() { LooperRegistry::instance().unregisterHandler(this); }

}  // namespace kivo
