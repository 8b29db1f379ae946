// Receiver of event-loop messages. Threads: onEvent runs on the loop thread of the Looper
// the handler is registered with; the handler may be destroyed on any thread, and its
// destruction waits for a delivery in progress on another thread.
#pragma once

#include "event.h"

#include <cstdint>

namespace kivo {

class LooperHandler {
 public:
  LooperHandler() = default;
  LooperHandler(const LooperHandler&) = delete;
  LooperHandler& operator=(const LooperHandler&) = delete;
  LooperHandler(LooperHandler&&) = delete;
  LooperHandler& operator=(LooperHandler&&) = delete;
  // Unregisters the handler. Derived classes whose onEvent uses their own members should
  // call unregisterFromLooper() first thing in their own destructor.
  virtual ~LooperHandler();

  virtual void onEvent(Event& event) = 0;

  void unregisterFromLooper();

  int32_t mHandlerId = -1;
};

}  // namespace kivo
