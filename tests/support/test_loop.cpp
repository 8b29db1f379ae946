/*
 * Runs the Qt event loop in short slices until a predicate holds or time runs out; RunLoopFor
 * waits out the whole time.
 */
#include "support/test_loop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace pellum::test {

bool RunLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // Checked once more, so an effect that arrived during the last slice still counts.
    if (std::chrono::steady_clock::now() >= deadline)
      return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QThread::msleep(1);
  }
  return true;
}

void RunLoopFor(std::chrono::milliseconds duration) {
  RunLoopUntil([] { return false; }, duration);
}

}  // namespace pellum::test
