// Hand-overs that ThreadSanitizer cannot see. A task handed to another thread
// through a library that is not built with it (Qt's posted-event queue or
// GLib's main context, whose futex locks are invisible) would show its
// captured state as racing with the thread that wrote it. The posting side
// marks the hand-over after its last write, the receiving side before its
// first read, on the same address (one that lives as long as the hand-over,
// e.g. the handed object). Nothing in other builds.
#pragma once

#include <utility>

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

namespace base {

// A functor for Qt's posted-event queue (QMetaObject::invokeMethod with a
// context object and a queued connection). Qt builds its own copy of the
// functor inside the call and runs that copy on the context's thread; the
// copy is marked as handed over when it is made and as received when it
// runs, on its own address. Usage:
//   QMetaObject::invokeMethod(object, base::HandedOver([..] { .. }), Qt::QueuedConnection);
template <typename F>
class HandedOver {
 public:
  explicit HandedOver(F f) : f_(std::move(f)) {}
  HandedOver(HandedOver&& other) : f_(std::move(other.f_)) { HandOverPosted(this); }
  HandedOver(const HandedOver& other) : f_(other.f_) { HandOverPosted(this); }
  HandedOver& operator=(const HandedOver&) = delete;
  // Qt drops its copy when the last of its references goes, on the posting
  // thread or the receiving one (its reference count is invisible too): the
  // end of a run is handed over to that destruction.
  ~HandedOver() { HandOverReceived(this); }
  decltype(auto) operator()() {
    HandOverReceived(this);
    struct RunEnd {
      const void* key;
      ~RunEnd() { HandOverPosted(key); }
    } run_end{this};
    return f_();
  }

 private:
  F f_;
};

}  // namespace base
