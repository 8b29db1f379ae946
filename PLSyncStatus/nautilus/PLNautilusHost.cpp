/*
 * Keeps a badge identifier per path and an emblem name per badge identifier in two maps under one
 * mutex, plus a main-thread map of weakly referenced file-info objects. setBadgeIdentifier stores
 * a changed badge and posts the path to the default main context through an idle source. There,
 * invalidate finds the tracked file info and invalidates its extension info, so Nautilus updates
 * it again and emblemFor reads the new emblem. track keeps one weak reference per path, and
 * OnFileFinalized drops it when the object dies.
 */
#include "PLNautilusHost.h"

#include "base/happens_before.h"

namespace {
// One per posted change; the idle source owns it and its destroy notify frees it.
struct InvalidateRequest {
  PLNautilusHost* host;
  std::string path;
};
// Data of one weak reference: the files_ map (as void*) and the key, so the static finalize
// callback can erase its own entry without the host.
struct WeakEntry {
  void* files;
  std::string path;
};
}  // namespace

// Every remaining weak reference is removed before its entry is freed, so no finalize callback
// later reaches files_ or a freed entry.
PLNautilusHost::~PLNautilusHost() {
  for (auto& [path, w] : files_) {
    g_object_weak_unref(w.object, &PLNautilusHost::OnFileFinalized, w.entry);
    delete static_cast<WeakEntry*>(w.entry);
  }
}

void PLNautilusHost::registerBadge(const std::string& identifier, const std::string& image, const std::string&) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The emblem icons are installed under the badge images' names.
  emblems_[identifier] = image;
}

void PLNautilusHost::setBadgeIdentifier(const std::string& identifier, const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] creates an empty identifier for a new path, so clearing a path never seen returns
    // early below without posting.
    std::string& current = badges_[path];
    if (current == identifier) return;
    current = identifier;
  }
  // Always through an idle source: Nautilus is only called on its main thread.
  // The request is handed over under the main context's lock, which is GLib's
  // and not seen by ThreadSanitizer; the marks say what that lock orders.
  auto* request = new InvalidateRequest{this, path};
  base::HandOverPosted(request);
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, &PLNautilusHost::InvalidateOnMain, request, [](gpointer d) {
    base::HandOverReceived(d);
    delete static_cast<InvalidateRequest*>(d);
  });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

gboolean PLNautilusHost::InvalidateOnMain(gpointer data) {
  base::HandOverReceived(data);
  auto* req = static_cast<InvalidateRequest*>(data);
  req->host->invalidate(req->path);
  // One-shot: removing the source runs its destroy notify, which frees the request.
  return G_SOURCE_REMOVE;
}

void PLNautilusHost::invalidate(const std::string& path) {
  // Only a path whose file info is still alive is invalidated; any other path gets its emblem when
  // Nautilus next asks.
  auto it = files_.find(path);
  if (it != files_.end()) nautilus_file_info_invalidate_extension_info(NAUTILUS_FILE_INFO(it->second.object));
}

std::string PLNautilusHost::emblemFor(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = badges_.find(path);
  if (it == badges_.end() || it->second.empty()) return {};
  auto e = emblems_.find(it->second);
  // Without a registered emblem, the badge identifier itself is the emblem name: badge "synced"
  // maps to emblems_["synced"] if present, else to "synced".
  return e == emblems_.end() ? it->second : e->second;
}

void PLNautilusHost::OnFileFinalized(gpointer data, GObject*) {
  auto* entry = static_cast<WeakEntry*>(data);
  auto* files = static_cast<std::map<std::string, Weak>*>(entry->files);
  auto it = files->find(entry->path);
  // Erases only if the map still holds this very entry, so the finalize of a replaced object
  // cannot drop the newer tracking of the same path.
  if (it != files->end() && it->second.entry == entry) files->erase(it);
  delete entry;
}

void PLNautilusHost::track(const std::string& path, NautilusFileInfo* file) {
  auto it = files_.find(path);
  if (it != files_.end()) {
    // The same object is already tracked: a second weak reference would register a second
    // callback.
    if (it->second.object == G_OBJECT(file)) return;
    g_object_weak_unref(it->second.object, &PLNautilusHost::OnFileFinalized, it->second.entry);
    delete static_cast<WeakEntry*>(it->second.entry);
    files_.erase(it);
  }
  auto* entry = new WeakEntry{&files_, path};
  files_[path] = Weak{G_OBJECT(file), entry};
  g_object_weak_ref(G_OBJECT(file), &PLNautilusHost::OnFileFinalized, entry);
}
