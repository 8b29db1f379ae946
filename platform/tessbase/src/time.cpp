/*
 * Reads the clocks: Time::Now gives wall-clock microseconds since the epoch, while TickCount
 * (milliseconds) and TimeTicks::Now (microseconds) use the monotonic steady clock.
 */
#include "base/time.h"

namespace base {

Time Time::Now() {
  using namespace std::chrono;
  return Time(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

int64_t Time::TickCount() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TimeTicks TimeTicks::Now() {
  using namespace std::chrono;
  return TimeTicks(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace base
