/*
 * Test threads get named, non-inlined C functions to sit in while a stack walk runs: blocking in
 * read, in poll or on a condition variable, or spinning until told to stop, plus wrappers that
 * reach a blocking read through a callback and through zolStallNoUnwindInfo. Each ends with an
 * empty asm barrier after its call, so the call is not in tail position and the function's frame
 * stays on the stack while it waits.
 */
#include "zol_stall_frames.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

extern "C" {

__attribute__((noinline)) ssize_t zolStallBlockedInRead(int fd) {
  char byte = 0;
  const ssize_t n = read(fd, &byte, 1);
  asm volatile("" ::: "memory");
  return n;
}

__attribute__((noinline)) int zolStallBlockedInPoll(int fd) {
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    n = poll(&p, 1, -1);  // parking interrupts a poll: it is not restarted
  } while (n < 0 && errno == EINTR);
  asm volatile("" ::: "memory");
  return n;
}

__attribute__((noinline)) void zolStallWaitingOnCondition(StallCondition* condition) {
  pthread_mutex_lock(&condition->mutex);
  while (!condition->go) pthread_cond_wait(&condition->cond, &condition->mutex);
  pthread_mutex_unlock(&condition->mutex);
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void zolStallSpinning(StallSpin* spin) {
  volatile unsigned local = 0;
  // The release store tells the waiting thread the spin has begun, so any walk taken after seeing
  // it finds this frame.
  spin->entered.store(true, std::memory_order_release);
  while (!spin->stop.load(std::memory_order_relaxed)) {
    local = local + 1;
    asm volatile("pause" ::: "memory");
  }
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) int zolStallMainThreadPoll(int fd) {
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    n = poll(&p, 1, -1);  // parking interrupts a poll: it is not restarted
  } while (n < 0 && errno == EINTR);
  asm volatile("" ::: "memory");
  return n;
}

__attribute__((noinline)) void zolStallOuterOfNoUnwindInfo(StallCallback cb, void* arg) {
  zolStallNoUnwindInfo(cb, arg);
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void zolStallReadFromCallback(void* fdPointer) {
  zolStallBlockedInRead(*static_cast<int*>(fdPointer));
  asm volatile("" ::: "memory");
}

}  // extern "C"
