/*
 * Keeps a per-thread pointer to the current MessageLoop, null until that thread sets one.
 */
#include "base/message_loop.h"

namespace base {
namespace {
thread_local MessageLoop* t_current = nullptr;
}  // namespace

MessageLoop* MessageLoop::current() { return t_current; }

void MessageLoop::SetCurrentForThread(MessageLoop* loop) { t_current = loop; }

}  // namespace base
