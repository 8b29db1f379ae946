// The Nautilus side of the sync-status extension: badges become emblems.
// Badge results arrive on the extension's database thread and are kept in a
// cache; a change is handed to Nautilus's main context, which invalidates
// the file's extension info so Nautilus asks again and gets the new emblem.
// Thread use: setBadgeIdentifier from any thread; emblemFor, track and the
// invalidation on Nautilus's main thread.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>
// The module entry points of this header are declared without C linkage.
extern "C" {
#include <nautilus-extension.h>
}

#include <map>
#include <mutex>
#include <string>

#include "IFinderSyncHost.h"

class PLNautilusHost : public IFinderSyncHost {
 public:
  PLNautilusHost() = default;
  ~PLNautilusHost() override;
  PLNautilusHost(const PLNautilusHost&) = delete;
  PLNautilusHost& operator=(const PLNautilusHost&) = delete;

  void registerBadge(const std::string& identifier, const std::string& image, const std::string& label) override;
  void setBadgeIdentifier(const std::string& identifier, const std::string& path) override;

  // Emblem name for a path ("" for none).
  std::string emblemFor(const std::string& path);
  // Remembers (weakly) the file info shown for a path, to invalidate it later.
  void track(const std::string& path, NautilusFileInfo* file);

 private:
  static gboolean InvalidateOnMain(gpointer data);
  static void OnFileFinalized(gpointer data, GObject* where_the_object_was);
  void invalidate(const std::string& path);

  std::mutex mutex_;
  std::map<std::string, std::string> badges_;    // path -> badge, any thread
  std::map<std::string, std::string> emblems_;   // badge id -> emblem icon name
  struct Weak {
    GObject* object;
    void* entry;
  };
  std::map<std::string, Weak> files_;  // main thread only; weak references
};
