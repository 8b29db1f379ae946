// The sync-status extension's logic: sync badges for the files of the
// suite's local sync folders (read from each folder's status database), the
// one contextual menu item and its action URL.
// Thread use: requestBadgeIdentifierForURL, menuForMenuKind,
// handleContextMenu and isSyncEnabled from the file manager's thread(s);
// every database access, sync-folder change and retry runs on the serial
// "Finder-Sync-DB" queue.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "IAppIdentity.h"
#include "IFinderSyncHost.h"
#include "IUrlOpener.h"
#include "PLTimedTaskQueue.h"

struct sqlite3;

struct PLFinderSyncOptions {
  std::string flagFolder = "/var/tmp";  // where the main application writes plsync_status.<pid>
  std::chrono::milliseconds retryInterval{3000};
  size_t maxRetryChains = 4096;
  std::string homeDir;  // empty: the passwd entry's home
  bool initLogger = true;
};

class FinderSync {
 public:
  struct MenuItem {
    std::string titleKey;  // "CONTEXT_MENU_HISTORY" or "CONTEXT_MENU_SYNC"
    unsigned action;       // 3 history, 0 startsync
    std::string image;     // "" or "contexture_icon_sync"
  };

  FinderSync(IFinderSyncHost& host, IUrlOpener& opener, IAppIdentity& identity, PLFinderSyncOptions options = {});
  ~FinderSync();
  FinderSync(const FinderSync&) = delete;
  FinderSync& operator=(const FinderSync&) = delete;

  const std::string& userHomeDir() const { return home_; }
  // Only items under the user's home folder are looked at.
  bool isMonitored(const std::string& path) const;

  void beginObservingDirectoryAtURL(const std::string&) {}
  void endObservingDirectoryAtURL(const std::string&) {}
  void requestBadgeIdentifierForURL(const std::string& path);
  void sampleAction(const std::string& menu_item, const std::string& target, const std::vector<std::string>& items);
  bool isFileInSyncFolder(const std::string& path, bool* is_sync_folder, std::string* sync_folder,
                          std::string* relative_path) const;
  std::optional<MenuItem> menuForMenuKind(unsigned long kind, const std::vector<std::string>& selected);
  void handleContextMenu(unsigned type, const std::vector<std::string>& selected);
  void sendToVoreSync(const std::vector<std::string>& s) { handleContextMenu(0, s); }
  void sendToCancelSync(const std::vector<std::string>& s) { handleContextMenu(1, s); }
  void sendToSyncShare(const std::vector<std::string>& s) { handleContextMenu(2, s); }
  void sendToShowSyncHistory(const std::vector<std::string>& s) { handleContextMenu(3, s); }
  bool isSyncEnabled();

  // Test views of the queue's state (read on the queue).
  PLTimedTaskQueue& dbQueue() { return *queue_; }
  std::string currentSyncFolder();
  size_t retryChains();

  static constexpr const char* kSynced = "file_status_synced";
  static constexpr const char* kSyncing = "file_status_syncing";
  static constexpr const char* kError = "file_status_error";

 private:
  void handleFileStatus(const std::string& path);
  void reQueryFileStatus(const std::string& path);
  void setStatusIcon(long status, const std::string& path);
  void closeDatabase();

  IFinderSyncHost& host_;
  IUrlOpener& opener_;
  IAppIdentity& identity_;
  const PLFinderSyncOptions options_;
  std::string home_;
  std::atomic<pid_t> main_pid_{-1};  // last main-application pid found
  // Held while a badge is set together with the sync check it depends on:
  // a lookup that started before sync was switched off never badges a file
  // after the request that cleared it.
  std::mutex badge_mutex_;
  // Queue-only state.
  sqlite3* db_ = nullptr;
  std::string current_sync_folder_;
  std::set<std::string> retrying_;
  // Last member: destroyed first, so no task runs once the rest is gone.
  std::unique_ptr<PLTimedTaskQueue> queue_;
};
