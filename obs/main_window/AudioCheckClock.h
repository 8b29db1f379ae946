// The periodic audio check's clock, for tests: when the first main window's
// set-up scheduled it. Its runs fall on multiples of the interval from here.
// Thread: the UI thread.
#pragma once

#include <chrono>

std::chrono::steady_clock::time_point AudioCheckStartTime();
