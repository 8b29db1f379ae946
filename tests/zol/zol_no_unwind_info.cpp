// Built without call-frame information (see CMakeLists.txt): a stack walk
// has to cross this frame along its frame record.
#include "zol_stall_frames.h"

extern "C" __attribute__((noinline)) void zolStallNoUnwindInfo(StallCallback cb, void* arg) {
  cb(arg);
  asm volatile("" ::: "memory");
}
