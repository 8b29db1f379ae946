/*
 * Keeps a stack of managers linked through previous_ and guarded by one global mutex. Each
 * constructor pushes itself. RegisterCallback and RegisterTask add to the newest manager and
 * return false when none exists. Each destructor runs its queued tasks before popping itself.
 */
#include "base/at_exit.h"

#include <mutex>
#include <vector>

namespace base {
namespace {
std::mutex g_mutex;
AtExitManager* g_top = nullptr;
}  // namespace

struct AtExitManager::Impl {
  std::vector<Closure> tasks;
};

AtExitManager::AtExitManager() : impl_(new Impl) {
  std::lock_guard<std::mutex> lock(g_mutex);
  previous_ = g_top;
  g_top = this;
}

AtExitManager::~AtExitManager() {
  ProcessCallbacksNow();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_top == this) g_top = previous_;
  }
  delete impl_;
}

bool AtExitManager::RegisterCallback(AtExitCallbackType func, void* param) {
  return RegisterTask(Closure([func, param] { func(param); }));
}

bool AtExitManager::RegisterTask(const Closure& task) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_top) return false;
  g_top->impl_->tasks.push_back(task);
  return true;
}

void AtExitManager::ProcessCallbacksNow() {
  // Callbacks may register more callbacks; those run too.
  for (;;) {
    std::vector<Closure> tasks;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      if (!g_top) return;
      // Swapping the tasks out under the lock lets them run without the mutex held, so they can
      // register more.
      tasks.swap(g_top->impl_->tasks);
    }
    if (tasks.empty()) return;
    // Newest first, that is, in reverse order of registration.
    for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) it->Run();
  }
}

bool AtExitManager::IsActive() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_top != nullptr;
}

}  // namespace base
