#include "HostPostsFlush.h"

#include <chrono>
#include <future>
#include <memory>

#include "base/bind.h"
#include "base/location.h"
#include "task_pool.h"

namespace tools {

void FlushHostPosts() {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> reached = done->get_future();
  if (!task_pool::IpcWorker()->PostWorkerTask(FROM_HERE, base::Closure([done] { done->set_value(); })))
    return;
  // Two 2.0-s time-outs per one-way call, with some room.
  reached.wait_for(std::chrono::seconds(6));
}

}  // namespace tools
