// Waits until every message posted to the host so far has been handed on:
// the host-post thread ("ipc_worker") runs its tasks in order, so a marker
// task posted now runs after them. Bounded by the one-way channel's request
// and reply time-outs. Thread: any thread except "ipc_worker" itself.
#pragma once

namespace tools {

void FlushHostPosts();

}  // namespace tools
