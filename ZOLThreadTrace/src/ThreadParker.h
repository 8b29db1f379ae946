// Parks threads of this process in a signal handler so their registers and
// stacks can be read. Any thread may park and release; the handler runs on
// the parked thread and only does async-signal-safe work.
#pragma once

#include "ZOLThreadTraceMac/zol_backtrace.h"

namespace zol {

class ThreadParker {
 public:
  ThreadParker() = delete;

  static bool install();
  static int signalNumber();
  // 0 or an errno value (see zol_suspendThread).
  static int park(pid_t tid, int timeoutMs);
  // Parks several threads at once (their signals go out together); each
  // result is 0 or an errno value. Returns how many are parked.
  static int parkMany(const pid_t* tids, int count, int timeoutMs, int* results);
  static int release(pid_t tid);
  // Registers saved when tid parked; false when it is not parked by us.
  static bool parkedContext(pid_t tid, zol_mcontext64* out);
  // Registers of tid taken by a park that is released at once.
  static bool momentaryContext(pid_t tid, zol_mcontext64* out, int timeoutMs);
  // Number of threads parked right now.
  static int parkedCount();
  // Longest time a thread stays parked without being released.
  static void setMaxParkMilliseconds(int ms);
  static int maxParkMilliseconds();
};

}  // namespace zol
