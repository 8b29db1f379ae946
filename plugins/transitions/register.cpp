#include "transitions/register.h"

#include "transitions/transition_types.h"

namespace sorvi_plugins {

// Order matters to the studio: the first two non-configurable transitions
// become its default quick transitions.
void RegisterTransitionTypes() {
  RegisterCutTransition();
  RegisterFadeTransition();
}

}  // namespace sorvi_plugins
