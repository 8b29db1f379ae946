// Walks a thread's stack from a register context: DWARF call-frame
// information (.eh_frame, through libunwind) for every frame that has it,
// the frame-pointer chain for a frame that has none. Any thread may walk; a
// walk of another thread is only meaningful while that thread is parked.
// A walk neither allocates nor takes the loader's lock, and every read of
// stack memory is checked, so a corrupt stack ends the walk instead of
// faulting.
#pragma once

#include <stdint.h>

#include "ZOLThreadTraceMac/zol_backtrace.h"

namespace zol {

class FrameWalker {
 public:
  FrameWalker() = delete;

  // Prepares the unwinder (called at load time, before any thread is parked).
  static void prepare();
  // Entry 0 is the context's instruction pointer, the others return
  // addresses; at most maxCount entries. Returns the number stored.
  static int32_t walk(const zol_mcontext64& context, uintptr_t* buffer, int32_t maxCount);
};

}  // namespace zol
