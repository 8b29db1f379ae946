#include "ZOLGLibMainThreadPoster.h"

namespace {

gboolean runTask(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) { delete static_cast<std::function<void()>*>(data); }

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
    g_source_set_callback(source, runTask, new std::function<void()>(std::move(task)), deleteTask);
    g_source_attach(source, held.get());
    g_source_unref(source);
  };
}
