// A repeating timer; the program's runs on the main thread's event loop,
// tests fire theirs by hand.
// Thread use: the thread that owns the timer.
#pragma once

#include <chrono>
#include <functional>

class IRepeatingTimer {
 public:
  virtual ~IRepeatingTimer() = default;
  virtual void start(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
};
