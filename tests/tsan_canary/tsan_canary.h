// The canary's functions shared by its two files (tsan_canary.cpp runs the
// cases; tsan_canary_named.cpp holds the functions named after list entries).
#pragma once

#define CANARY_NOINLINE __attribute__((noinline))
// Keeps the caller's frame on the stack (no sibling call).
#define CANARY_KEEP_FRAME() asm volatile("" ::: "memory")

enum class CanaryKind { kRace, kThread, kDeadlock, kMutex };

extern volatile int g_named_shared;
void WriteInt(volatile int* p);
void LockFirstThenSecond();
void LockSecondThenFirst();
void StartUnjoinedThread();
void UnlockUnlocked();

// The body every named function runs: for a race the named function itself
// is the accessing (top) frame; for the others it is on the report's stack.
#define CANARY_NAMED_BODY(kind)                                    \
  do {                                                              \
    switch (kind) {                                                 \
      case CanaryKind::kRace: g_named_shared = 1; break;            \
      case CanaryKind::kThread: StartUnjoinedThread(); break;       \
      case CanaryKind::kDeadlock: LockFirstThenSecond(); break;     \
      case CanaryKind::kMutex: UnlockUnlocked(); break;             \
    }                                                               \
    CANARY_KEEP_FRAME();                                            \
  } while (0)

// The named functions (tsan_canary_named.cpp).
extern "C" {
void my_obs_hotkey_unregister_x(CanaryKind kind);
void my_obs_hotkey_pair_unregister_x(CanaryKind kind);
void my_obs_encoder_packet_release_x(CanaryKind kind);
void my_obs_output_signal_stop_x(CanaryKind kind);
void my_gs_enter_context_x(CanaryKind kind);
void my_os_event_destroy_x(CanaryKind kind);
void my_signal_handler_disconnect_x(CanaryKind kind);
void my_obs_transition_swap_begin_x(CanaryKind kind);
}
namespace canary {
struct QWaitCondition {
  CanaryKind kind;
  ~QWaitCondition();
};
namespace std {
template <class C>
struct ctype {
  char narrow(char c, char dflt) const;
  CanaryKind kind;
};
extern template struct ctype<char>;
}  // namespace std
namespace llvm {
struct MCJIT {
  static void RegisterJITEventListener(CanaryKind kind);
};
}  // namespace llvm
}  // namespace canary
