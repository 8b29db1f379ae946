// Hand-overs that ThreadSanitizer cannot see. A task handed to another thread
// through a library that is not built with it (Qt's posted-event queue, whose
// futex lock is invisible) would show its captured state as racing with the
// thread that wrote it. The posting side marks the hand-over after its last
// write, the receiving side before its first read, on the same address (one
// that lives as long as the hand-over, e.g. the handed object). Nothing in
// other builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
namespace base {
inline void HandOverPosted(const void* key) { __tsan_release(const_cast<void*>(key)); }
inline void HandOverReceived(const void* key) { __tsan_acquire(const_cast<void*>(key)); }
}  // namespace base
#else
namespace base {
inline void HandOverPosted(const void*) {}
inline void HandOverReceived(const void*) {}
}  // namespace base
#endif
