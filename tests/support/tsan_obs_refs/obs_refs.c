// Linked into every program of the ThreadSanitizer build (top CMakeLists),
// which exports these functions so that libobs, our libraries and plug-ins
// call them in place of libobs's own. The top CMakeLists reads the names to
// export from the PELLUM_OBS_RELEASE lines at the end: one name a line.
//
// libobs counts the references of its sources, outputs, encoders, services and
// settings (data objects and arrays) with atomic read-modify-writes
// (sequentially consistent), and the thread
// that drops the last one destroys the object, or queues its destruction.
// Each drop is ordered after every earlier one; libobs is not built with
// ThreadSanitizer, so TSan does not see that order. A thread that used an
// object (connected to its signals, say) and then dropped its reference would
// look as if it raced with the destruction on the thread that dropped the last
// one. Each drop here tells TSan what the atomic does: it publishes what this
// thread did before it and takes in what the earlier drops published, on the
// object's address, then calls libobs's function.
//
// Not instrumented itself: the build's host tools link it too, without the
// runtime, where the TSan calls are absent and nothing is marked.
#include <dlfcn.h>
#include <stddef.h>

void __tsan_acquire(void* addr) __attribute__((weak));
void __tsan_release(void* addr) __attribute__((weak));

typedef void (*release_fn)(void*);

static release_fn Next(release_fn* slot, const char* name) {
  release_fn fn = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (!fn) {
    fn = (release_fn)dlsym(RTLD_NEXT, name);
    __atomic_store_n(slot, fn, __ATOMIC_RELEASE);
  }
  return fn;
}

static void Drop(void* object, release_fn* slot, const char* name) {
  if (object && __tsan_release && __tsan_acquire) {
    __tsan_release(object);
    __tsan_acquire(object);
  }
  release_fn fn = Next(slot, name);
  if (fn) fn(object);
}

#define PELLUM_OBS_RELEASE(name)           \
  void name(void* object) {                \
    static release_fn next;                \
    Drop(object, &next, #name);            \
  }

PELLUM_OBS_RELEASE(obs_source_release)
PELLUM_OBS_RELEASE(obs_output_release)
PELLUM_OBS_RELEASE(obs_encoder_release)
PELLUM_OBS_RELEASE(obs_service_release)
PELLUM_OBS_RELEASE(obs_data_release)
PELLUM_OBS_RELEASE(obs_data_array_release)
