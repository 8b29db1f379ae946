// Clocks used by the library. Stateless; any thread.
#pragma once

#include <cstdint>

namespace kivo {

// Milliseconds of the monotonic clock.
uint64_t NowMs();
// Milliseconds since 1970 (wall clock), for texts sent to the host or the server.
int64_t WallClockMs();

}  // namespace kivo
