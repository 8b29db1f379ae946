// Functions with distinctive names in which test threads block (read, poll,
// a condition variable) or spin, so that stack walks can be checked for
// them; and one function without call-frame information.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>

struct StallCondition {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
  bool go = false;
};

struct StallSpin {
  std::atomic<bool> entered{false};
  std::atomic<bool> stop{false};
};

using StallCallback = void (*)(void* arg);

extern "C" {
// Each blocks until its descriptor has a byte (or the condition is set).
ssize_t zolStallBlockedInRead(int fd);
int zolStallBlockedInPoll(int fd);
void zolStallWaitingOnCondition(StallCondition* condition);
void zolStallSpinning(StallSpin* spin);
// For the process's main thread.
int zolStallMainThreadPoll(int fd);
// Calls zolStallNoUnwindInfo(cb, arg) (whose code has no .eh_frame entry).
void zolStallOuterOfNoUnwindInfo(StallCallback cb, void* arg);
void zolStallNoUnwindInfo(StallCallback cb, void* arg);
void zolStallReadFromCallback(void* fdPointer);
}
