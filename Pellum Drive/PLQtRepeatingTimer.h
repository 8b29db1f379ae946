// IRepeatingTimer on a QTimer of the calling thread's event loop.
// Thread use: the thread that created it.
#pragma once

#include <QTimer>

#include "IRepeatingTimer.h"

class PLQtRepeatingTimer : public IRepeatingTimer {
 public:
  PLQtRepeatingTimer() = default;
  PLQtRepeatingTimer(const PLQtRepeatingTimer&) = delete;
  PLQtRepeatingTimer& operator=(const PLQtRepeatingTimer&) = delete;

  void start(std::chrono::milliseconds interval, std::function<void()> tick) override {
    timer_.disconnect();
    QObject::connect(&timer_, &QTimer::timeout, std::move(tick));
    timer_.start(int(interval.count()));
  }
  void stop() override { timer_.stop(); }
  bool isActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
};
