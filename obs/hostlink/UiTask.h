// Hands a closure to the UI (main) thread's message loop. Callable from any
// thread; the closure always runs later, on the main thread, in posting
// order per posting thread. Dropped when no application loop exists.
#pragma once

#include <functional>

namespace hostlink {

void PostUiTask(std::function<void()> task);

// True on the thread that runs the UI loop.
bool OnUiThread();

}  // namespace hostlink
