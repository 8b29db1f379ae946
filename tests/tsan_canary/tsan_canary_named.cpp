// Functions of ours named after each name entry of the suppression lists:
// each holds the library function's whole name inside its own. This file is
// built without debug information, so that TSan names these functions from
// the symbol table, with namespace, class and parameters, as it names the
// libraries' functions.
#include "tsan_canary.h"

#define CANARY_C_NAMED(name) \
  extern "C" CANARY_NOINLINE void my_##name##_x(CanaryKind kind) { CANARY_NAMED_BODY(kind); }
CANARY_C_NAMED(obs_hotkey_unregister)
CANARY_C_NAMED(obs_hotkey_pair_unregister)
CANARY_C_NAMED(obs_encoder_packet_release)
CANARY_C_NAMED(obs_output_signal_stop)
CANARY_C_NAMED(gs_enter_context)
CANARY_C_NAMED(os_event_destroy)
CANARY_C_NAMED(signal_handler_disconnect)
CANARY_C_NAMED(obs_transition_swap_begin)

namespace canary {
CANARY_NOINLINE QWaitCondition::~QWaitCondition() { CANARY_NAMED_BODY(kind); }

namespace std {
template <class C>
CANARY_NOINLINE char ctype<C>::narrow(char c, char) const {
  CANARY_NAMED_BODY(kind);
  return c;
}
template struct ctype<char>;
}  // namespace std

namespace llvm {
CANARY_NOINLINE void MCJIT::RegisterJITEventListener(CanaryKind kind) { CANARY_NAMED_BODY(kind); }
}  // namespace llvm
}  // namespace canary
