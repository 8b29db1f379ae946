/*
 * Stands in for pthread_create and passes each call to the next definition found through dlsym.
 * After a successful create by the armed thread, that calling thread sleeps for the armed time
 * once and counts the hold as served.
 */
#define _GNU_SOURCE
#include "thread_start_hold.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static long armed_thread;      /* the thread whose next start is held, 0: none */
static unsigned hold_ms;
static unsigned served;

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

void pellum_hold_after_next_thread_start(unsigned milliseconds) {
  __atomic_store_n(&hold_ms, milliseconds, __ATOMIC_RELAXED);
  __atomic_store_n(&armed_thread, (long)syscall(SYS_gettid), __ATOMIC_RELEASE);
}

unsigned pellum_thread_start_holds_served(void) { return __atomic_load_n(&served, __ATOMIC_ACQUIRE); }

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  static create_fn next;
  create_fn fn = __atomic_load_n(&next, __ATOMIC_ACQUIRE);
  if (!fn) {
    fn = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
    __atomic_store_n(&next, fn, __ATOMIC_RELEASE);
  }
  const int result = fn(thread, attr, start, arg);
  long self = (long)syscall(SYS_gettid);
  /* Comparing the caller's kernel thread id and clearing it in one exchange serves each arming
     only once. */
  if (result == 0 && __atomic_load_n(&armed_thread, __ATOMIC_ACQUIRE) == self &&
      __atomic_compare_exchange_n(&armed_thread, &self, 0, 0, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
    unsigned ms = __atomic_load_n(&hold_ms, __ATOMIC_RELAXED);
    struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    /* nanosleep writes the time left into ts, so an interrupted sleep resumes for only the
       remainder. */
    while (nanosleep(&ts, &ts) != 0) {
    }
    __atomic_add_fetch(&served, 1, __ATOMIC_RELEASE);
  }
  return result;
}
