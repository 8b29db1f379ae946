// Message record of the event loop: an event number, a target handler id, parameters and,
// for timer messages, the timer's id, repeat flag and callback.
// Threads: a value type; each thread works on its own copy.
#pragma once

#include "event_param.h"

#include <cstdint>

namespace kivo {

using LooperTimerCallback = void (*)(int32_t timerId, void* arg);

class Event {
 public:
  Event() = default;
  Event(int32_t what, int32_t target) : mWhat(what), mTarget(target) {}

  // A new message from a template: what and target of the template, everything else empty.
  static Event FromTemplate(const Event& templ) { return Event(templ.mWhat, templ.mTarget); }

  bool isTimer() const { return mTimerId != -1; }

  int32_t mWhat = 0;
  int32_t mTarget = -1;
  EventParam mParam;
  int32_t mTimerId = -1;
  bool mRepeat = false;
  LooperTimerCallback mCallback = nullptr;
  void* mCallbackArg = nullptr;
};

}  // namespace kivo
