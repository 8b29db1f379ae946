#include "ZOLGLibMainThreadPoster.h"

#include <atomic>

namespace {

// A task on its way to the context's thread. GLib hands it over under its own
// futex-based locks, which ThreadSanitizer does not see; the release/acquire
// pair on `posted` states the hand-over in a form it does.
struct PostedTask {
  explicit PostedTask(std::function<void()> t) : run(std::move(t)) { posted.store(true, std::memory_order_release); }
  std::function<void()> run;
  std::atomic<bool> posted{false};
};

PostedTask* Received(gpointer data) {
  auto* task = static_cast<PostedTask*>(data);
  (void)task->posted.load(std::memory_order_acquire);
  return task;
}

gboolean runTask(gpointer data) {
  Received(data)->run();
  return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) { delete Received(data); }

}  // namespace

ZOLMainThreadPoster ZOLGLibMainThreadPoster(GMainContext* context) {
  if (context) g_main_context_ref(context);
  std::shared_ptr<GMainContext> held(context, [](GMainContext* c) {
    if (c) g_main_context_unref(c);
  });
  return [held](std::function<void()> task) {
    // An idle source always runs on the context's owner. (g_main_context_invoke
    // would run the task on the calling thread whenever nobody owns the
    // context, which hides exactly the stall being watched for.)
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runTask, new PostedTask(std::move(task)), deleteTask);
    g_source_attach(source, held.get());
    g_source_unref(source);
  };
}
