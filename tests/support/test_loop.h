// Helpers for tests that need the Qt event loop of the main thread.
#pragma once

#include <chrono>
#include <functional>

namespace pellum::test {

// Runs the Qt event loop until `done` returns true or `timeout` passes.
// Returns the last value of `done`.
bool RunLoopUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs the Qt event loop for `duration`.
void RunLoopFor(std::chrono::milliseconds duration);

}  // namespace pellum::test
