/*
 * Answers the file manager's badge and menu requests for items in local sync folders, where a sync
 * folder is any directory holding .cache/DBFiles. Badge requests go to a serial queue. There
 * handleFileStatus opens the folder's read-only status database, looks up the item's relative path
 * and sets a badge. Items still syncing or not yet listed are looked up again after a delay, with
 * one retry chain per path. Each answer first asks isSyncEnabled, which finds the running main
 * application and reads its flag file.
 */
#include "FinderSync.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "PLFinderSyncSchema.h"
#include "pllog/pllog.h"

namespace {

constexpr const char* kTag = "Finder-Sync";
constexpr const char* kMainAppId = "com.orvane.PellumMac";

std::string PasswdHome() {
  struct passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

// XDG_DATA_HOME counts only when it is absolute. Otherwise the base is HOME, or the passwd home
// when HOME is unset or empty, followed by /.local/share.
std::string DataHome() {
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = getenv("HOME");
  return std::string(home && *home ? home : PasswdHome()) + "/.local/share";
}

// Returns the path without its last component: "/a/b" gives "/a", "/a" gives "/", and a name with
// no slash gives "", which ends the upward walk in isFileInSyncFolder.
std::string Parent(const std::string& p) {
  auto slash = p.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : p.substr(0, slash);
}

}  // namespace

FinderSync::FinderSync(IFinderSyncHost& host, IUrlOpener& opener, IAppIdentity& identity, PLFinderSyncOptions options)
    : host_(host), opener_(opener), identity_(identity), options_(std::move(options)) {
  if (options_.initLogger) {
    const std::string folder = DataHome() + "/PellumMac/log/findersync";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    log_init(folder.c_str(), 1, 20971520);
  }
  // The real home folder of the user, whatever the process's HOME says.
  home_ = options_.homeDir.empty() ? PasswdHome() : options_.homeDir;
  PLLogInfo("FinderSync", "Home [%s]", home_.c_str());
  PLLogInfo(kTag, "%s launched from %s ; compiled at %s enabled : %d", __func__, "PLSyncStatus", __DATE__ " " __TIME__,
            isSyncEnabled());
  queue_ = std::make_unique<PLTimedTaskQueue>("Finder-Sync-DB");
  host_.registerBadge(kSynced, kSynced, "a");
  host_.registerBadge(kSyncing, kSyncing, "b");
  host_.registerBadge(kError, kError, "c");
}

FinderSync::~FinderSync() {
  // The queue goes before the database is closed, because its tasks read and replace db_.
  queue_.reset();
  closeDatabase();
}

bool FinderSync::isMonitored(const std::string& path) const {
  // An empty or root home monitors every non-empty path. Otherwise the path must be the home
  // itself or start with the home plus a slash: with home "/home/u", "/home/u/x" matches and
  // "/home/user2" does not.
  if (home_.empty() || home_ == "/") return !path.empty();
  return path == home_ || path.compare(0, home_.size() + 1, home_ + "/") == 0;
}

void FinderSync::requestBadgeIdentifierForURL(const std::string& path) {
  PLLogDebug(kTag, "requestBadgeIdentifierForURL: [%s] [%s]", path.c_str(), path.c_str());
  // Lookups run only while sync is enabled; otherwise the badge is cleared at once, on the calling
  // thread.
  const bool enabled = !path.empty() && isSyncEnabled();
  if (enabled) {
    queue_->post([this, path] { handleFileStatus(path); });
    return;
  }
  {
    std::lock_guard<std::mutex> lock(badge_mutex_);
    host_.setBadgeIdentifier("", path);
  }
  PLLogDebug(kTag, "enable:%d url:%s", int(enabled), path.c_str());
}

bool FinderSync::isFileInSyncFolder(const std::string& path, bool* is_sync_folder, std::string* sync_folder,
                                    std::string* relative_path) const {
  PLLogDebug(kTag, "In-Test:[%s]", path.c_str());
  std::string item = path;
  while (item.size() > 1 && item.back() == '/') item.pop_back();
  std::string current = item;
  // Walks from the item toward the root, testing each level for .cache/DBFiles, where step 0 is
  // the item itself. For example, "/s/a/b/" is trimmed to "/s/a/b"; if "/s" is marked, step 2
  // matches with folder "/s" and relative path "a/b".
  for (int step = 0;; ++step) {
    if (current.empty() || current == "/") return false;
    PLLogDebug(kTag, "Test[%d]:[%s]", step, current.c_str());
    struct stat st;
    if (stat((current + "/.cache/DBFiles").c_str(), &st) == 0) {
      if (is_sync_folder) *is_sync_folder = step == 0;
      if (sync_folder) *sync_folder = current;
      if (relative_path) {
        std::string rel = item.substr(current.size());
        while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
        *relative_path = rel;
      }
      return true;
    }
    current = Parent(current);
  }
}

void FinderSync::closeDatabase() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void FinderSync::handleFileStatus(const std::string& path) {
  PLLogDebug(kTag, "handleFileStatus: [%s]", path.c_str());
  // Sync may have been switched off since the request: a late answer must
  // not bring back a badge that was cleared, and retries stop.
  if (!isSyncEnabled()) return;
  bool is_sync_folder = false;
  std::string folder, relative;
  // The sync folder itself, and paths with nothing after the folder, get no badge.
  if (!isFileInSyncFolder(path, &is_sync_folder, &folder, &relative) || is_sync_folder || relative.empty()) return;
  PLLogDebug(kTag, "url:[%s] [%d] [%s] [%s]", path.c_str(), int(is_sync_folder), folder.c_str(), relative.c_str());

  // Only one database is open at a time: a lookup in another folder closes the current one and
  // opens that folder's.
  if (folder != current_sync_folder_) {
    closeDatabase();
    // After a failed open no folder is current, so the next lookup of either
    // folder opens its database again.
    current_sync_folder_.clear();
    const std::string db_path = folder + "/.cache/DBFiles/syncstatus.db";
    // The database comes from a folder on disk: read-only, and defensive so a
    // crafted file cannot corrupt anything through the connection.
    int rc = sqlite3_open_v2(db_path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
      sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    }
    // A failed open can still leave a handle in db_, so it is closed and cleared before returning.
    if (rc != SQLITE_OK) {
      PLLogError(kTag, "Open db failed! %s %d", db_path.c_str(), rc);
      closeDatabase();
      return;
    }
    PLLogInfo(kTag, "Open db[%s] succ", db_path.c_str());
    current_sync_folder_ = folder;
  }
  if (path.size() < current_sync_folder_.size()) return;

  sqlite3_stmt* stmt = nullptr;
  // The relative path is bound as a parameter with SQLITE_TRANSIENT, so sqlite keeps its own copy.
  int rc = sqlite3_prepare_v2(db_, "SELECT path, fileId, status FROM SyncStatus WHERE path = ?", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_bind_text(stmt, 1, relative.c_str(), int(relative.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) PLLogError(kTag, "SQLITE3 ERROR %d", rc);
  // When prepare or bind fails, no row is read, so found stays false and the item is retried like
  // one not yet listed.
  bool found = false;
  while (rc == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    found = true;
    const unsigned char* row_path = sqlite3_column_text(stmt, 0);
    const long long file_id = sqlite3_column_int64(stmt, 1);
    const int status = sqlite3_column_int(stmt, 2);
    PLLogDebug(kTag, "SQLDONE[rc:%d] : [%s]:[%lld]:[%d]", SQLITE_ROW, row_path ? (const char*)row_path : "", file_id,
               status);
    setStatusIcon(status, path);
    // Statuses of 3 and below are still in progress, so the item is looked up again until it
    // reaches error or synced.
    if (status <= 3) reQueryFileStatus(path);
  }
  if (!found) reQueryFileStatus(path);
  sqlite3_finalize(stmt);
}

// One retry chain per item: a request for an item that already has a retry
// scheduled does not start another, and the number of chains is capped.
void FinderSync::reQueryFileStatus(const std::string& path) {
  PLLogDebug(kTag, "retry %s - current %s", path.c_str(), current_sync_folder_.c_str());
  // Only items under the open folder are retried, compared by prefix. After a failed open no
  // folder is current, so nothing is retried.
  if (current_sync_folder_.empty() || path.compare(0, current_sync_folder_.size(), current_sync_folder_) != 0) {
    PLLogDebug(kTag, "Leave[%s] [%s]", path.c_str(), current_sync_folder_.c_str());
    return;
  }
  if (retrying_.count(path)) return;
  if (retrying_.size() >= options_.maxRetryChains) {
    PLLogWarn(kTag, "Too many pending retries, not retrying %s", path.c_str());
    return;
  }
  retrying_.insert(path);
  PLLogDebug(kTag, "Schedule retry %s", path.c_str());
  queue_->postDelayed(options_.retryInterval, [this, path] {
    // The entry is erased before the lookup, so that lookup may schedule the next retry in the
    // chain.
    retrying_.erase(path);
    PLLogDebug(kTag, "Retry %s", path.c_str());
    handleFileStatus(path);
  });
}

void FinderSync::setStatusIcon(long status, const std::string& path) {
  if (path.empty()) return;
  const char* badge = nullptr;
  // Statuses -1 to 3 mean syncing, 4 means error and 5 means synced; any other value leaves the
  // badge as it was.
  if (status >= -1 && status <= 3) badge = kSyncing;
  else if (status == 4) badge = kError;
  else if (status == 5) badge = kSynced;
  if (!badge) return;
  std::lock_guard<std::mutex> lock(badge_mutex_);
  // Sync is checked again under the lock, because it may have been switched off while the database
  // was read.
  if (isSyncEnabled()) host_.setBadgeIdentifier(badge, path);
}

std::optional<FinderSync::MenuItem> FinderSync::menuForMenuKind(unsigned long kind,
                                                               const std::vector<std::string>& selected) {
  const bool enabled = isSyncEnabled();
  PLLogDebug(kTag, "MenuForKind : %lu target : [%s] sel : [%zu] %d", kind, selected.empty() ? "" : selected[0].c_str(),
             selected.size(), int(enabled));
  // Only menu kind 0 gets a menu, and only with sync enabled and exactly one non-empty selected
  // item.
  if (kind != 0 || !enabled || selected.size() >= 2 || selected.empty() || selected[0].empty()) return std::nullopt;
  bool is_sync_folder = false;
  const bool inside = isFileInSyncFolder(selected[0], &is_sync_folder, nullptr, nullptr);
  if (is_sync_folder) return std::nullopt;
  // Inside a sync folder the item offers history (action 3); outside, it offers starting sync
  // (action 0) with its icon.
  if (inside) return MenuItem{"CONTEXT_MENU_HISTORY", 3, ""};
  return MenuItem{"CONTEXT_MENU_SYNC", 0, "contexture_icon_sync"};
}

void FinderSync::handleContextMenu(unsigned type, const std::vector<std::string>& selected) {
  if (selected.empty()) return;
  // Only the first selected item is used. An unknown type yields an empty URL, so nothing is
  // opened.
  const std::string url = PLFinderSyncSchema(type, selected[0]).fullSchema();
  PLLogInfo(kTag, "Open Schema %s", url.c_str());
  if (!url.empty()) opener_.openURL(url);
}

void FinderSync::sampleAction(const std::string& menu_item, const std::string& target,
                              const std::vector<std::string>& items) {
  PLLogInfo(kTag, "sampleAction: menu item: %s, target = %s, items = ", menu_item.c_str(), target.c_str());
  for (const auto& item : items) PLLogInfo(kTag, "    %s", item.c_str());
}

bool FinderSync::isSyncEnabled() {
  // The file manager asks for every file it shows: a whole /proc scan each
  // time would be slow, so the last main-application pid is checked first
  // (one read) and /proc is scanned only when it is no longer that application.
  pid_t main_pid = main_pid_.load();
  // While the cached pid still belongs to the main application, one identity lookup is enough.
  // Otherwise each numeric /proc entry except this process is tried until one belongs to it.
  if (main_pid <= 0 || identity_.appIdForPid(main_pid) != kMainAppId) {
    main_pid = -1;
    if (DIR* proc = opendir("/proc")) {
      while (struct dirent* d = readdir(proc)) {
        char* end;
        const long pid = std::strtol(d->d_name, &end, 10);
        if (*end || pid <= 0 || pid == getpid()) continue;
        if (identity_.appIdForPid(pid_t(pid)) == kMainAppId) {
          main_pid = pid_t(pid);
          break;
        }
      }
      closedir(proc);
    }
    main_pid_.store(main_pid);
  }
  if (main_pid <= 0) return false;
  // /var/tmp is shared by every user: only our own regular file counts.
  const std::string flag = options_.flagFolder + "/plsync_status." + std::to_string(main_pid);
  // O_NOFOLLOW refuses a symlink, and O_NONBLOCK keeps open from waiting on a FIFO placed under
  // the name.
  const int fd = open(flag.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  unsigned char buf[2];
  const bool ours = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
  // Two bytes are read so that a longer file fails the check: only a file of exactly one byte
  // equal to 1 enables sync.
  const ssize_t n = ours ? read(fd, buf, sizeof buf) : -1;
  close(fd);
  return n == 1 && buf[0] == 1;
}

std::string FinderSync::currentSyncFolder() {
  std::promise<std::string> p;
  // The task reads current_sync_folder_ on the queue. The caller blocks on the future, which keeps
  // p alive for the reference capture.
  queue_->post([&] { p.set_value(current_sync_folder_); });
  return p.get_future().get();
}

size_t FinderSync::retryChains() {
  std::promise<size_t> p;
  queue_->post([&] { p.set_value(retrying_.size()); });
  return p.get_future().get();
}
