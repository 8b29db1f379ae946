// Hand-overs through GLib and GStreamer. Their locks and queues (GMutex, GCond, GAsyncQueue, a
// pad's stream lock taken on a streaming thread) wait on futexes that ThreadSanitizer cannot
// see, so what one of our threads writes before handing something to GStreamer, and what our
// callback on a GStreamer thread reads after receiving it, would look like a race. The handing
// side marks the hand-over after its last write (KivoHandOver), the receiving side before its
// first read (KivoTakeOver), both on the same key: an object that lives as long as the
// hand-over (the stream, the request). GStreamer really orders the two; the marks only tell the
// sanitizer so. Nothing in other builds.
#pragma once

#include <memory>

typedef struct _GClosure GClosure;

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace kivo {

inline void KivoHandOver(const void* key) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void*>(key));
#else
  (void)key;
#endif
}

inline void KivoTakeOver(const void* key) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void*>(key));
#else
  (void)key;
#endif
}

// A shared reference handed to GStreamer with a callback: each call takes it over and copies it,
// so no call reads it after handing it back, and its destroy (on whichever thread drops it)
// comes after every call.
template <typename T>
std::shared_ptr<T>* KivoHandedRef(const std::shared_ptr<T>& object) {
  auto* ref = new std::shared_ptr<T>(object);
  KivoHandOver(ref);
  return ref;
}
template <typename T>
std::shared_ptr<T> KivoReceivedRef(void* data) {
  KivoTakeOver(data);
  std::shared_ptr<T> object = *static_cast<std::shared_ptr<T>*>(data);
  KivoHandOver(data);
  return object;
}
template <typename T>
void KivoDeleteRef(void* data) {
  KivoTakeOver(data);
  delete static_cast<std::shared_ptr<T>*>(data);
}
template <typename T>
void KivoDeleteRefClosure(void* data, GClosure*) {
  KivoDeleteRef<T>(data);
}

}  // namespace kivo
