// inotify back end of the libfswatch-style interface in libfswatch.h.
#include <fcntl.h>
#include <poll.h>
#include <regex.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libfswatch.h"

namespace {

// The events requested for each watched folder. IN_OPEN and IN_ACCESS are not included, so merely
// reading a file produces no event.
constexpr uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

// One compiled pattern, plus whether a match includes or excludes a path.
struct Filter {
  regex_t regex;
  fsw_filter_type type;
};

}  // namespace

// State of one session. mutex guards the configuration, the setup and teardown in
// fsw_start_monitor, and fsw_is_running. The event loop itself updates watches without taking it.
struct fsw_session {
  std::mutex mutex;
  std::vector<std::string> paths;
  bool recursive = false;
  std::vector<std::unique_ptr<Filter>> filters;
  FSW_CEVENT_CALLBACK callback = nullptr;
  void* data = nullptr;
  std::atomic<bool> running{false};
  // fsw_stop_monitor writes here to wake the poll in fsw_start_monitor. Whichever of the two runs
  // first creates the pipe.
  int stop_pipe[2] = {-1, -1};
  int inotify_fd = -1;
  // Maps each inotify watch descriptor to its folder, so full paths can be rebuilt from event
  // names.
  std::map<int, std::string> watches;  // wd -> folder

  // Frees the compiled patterns and the pipe; the inotify descriptor is closed when the monitor
  // loop ends.
  ~fsw_session() {
    for (auto& f : filters) regfree(&f->regex);
    for (int fd : {stop_pipe[0], stop_pipe[1]})
      if (fd >= 0) close(fd);
  }

  // Watches the path itself and, when recursive, every subdirectory below it that is not a
  // symlink. A folder that cannot be watched is skipped, and a listing error ends the walk
  // quietly.
  void addWatch(const std::string& path) {
    int wd = inotify_add_watch(inotify_fd, path.c_str(), kWatchMask);
    if (wd >= 0) watches[wd] = path;
    if (!recursive) return;
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) return;
    for (auto it = std::filesystem::recursive_directory_iterator(
             path, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        int sub = inotify_add_watch(inotify_fd, it->path().c_str(), kWatchMask);
        if (sub >= 0) watches[sub] = it->path().string();
      }
    }
  }

  // An event is dropped when an exclusion filter matches its path and no
  // inclusion filter does.
  bool accepted(const std::string& path) {
    bool excluded = false;
    for (auto& f : filters) {
      // An unanchored pattern can match anywhere in the path.
      const bool match = regexec(&f->regex, path.c_str(), 0, nullptr, 0) == 0;
      // An include match returns at once, so include beats exclude in any order: with include
      // "foo" and exclude "\.tmp$", "a/foo.tmp" is kept. With no filters, every path is kept.
      if (match && f->type == filter_include) return true;
      if (match && f->type == filter_exclude) excluded = true;
    }
    return !excluded;
  }
};

extern "C" {

FSW_STATUS fsw_init_library(void) { return FSW_OK; }

FSW_HANDLE fsw_init_session(const enum fsw_monitor_type type) {
  // Only the default and inotify monitor types are served; any other type gives an invalid handle.
  if (type != system_default_monitor_type && type != inotify_monitor_type) return FSW_INVALID_HANDLE;
  return new fsw_session;
}

FSW_STATUS fsw_add_path(const FSW_HANDLE handle, const char* path) {
  if (!handle) return FSW_ERR_SESSION_UNKNOWN;
  if (!path || !*path) return FSW_ERR_INVALID_PATH;
  std::lock_guard<std::mutex> lock(handle->mutex);
  // Paths are only stored here; they are watched when the monitor starts.
  handle->paths.emplace_back(path);
  return FSW_OK;
}

FSW_STATUS fsw_set_callback(const FSW_HANDLE handle, const FSW_CEVENT_CALLBACK callback, void* data) {
  if (!handle) return FSW_ERR_SESSION_UNKNOWN;
  if (!callback) return FSW_ERR_CALLBACK_NOT_SET;
  std::lock_guard<std::mutex> lock(handle->mutex);
  handle->callback = callback;
  handle->data = data;
  return FSW_OK;
}

FSW_STATUS fsw_set_recursive(const FSW_HANDLE handle, const bool recursive) {
  if (!handle) return FSW_ERR_SESSION_UNKNOWN;
  std::lock_guard<std::mutex> lock(handle->mutex);
  handle->recursive = recursive;
  return FSW_OK;
}

FSW_STATUS fsw_add_filter(const FSW_HANDLE handle, const fsw_cmonitor_filter filter) {
  if (!handle) return FSW_ERR_SESSION_UNKNOWN;
  if (!filter.text) return FSW_ERR_INVALID_REGEX;
  auto f = std::make_unique<Filter>();
  // REG_NOSUB is used because only match or no match is needed.
  int flags = REG_NOSUB | (filter.extended ? REG_EXTENDED : 0) | (filter.case_sensitive ? 0 : REG_ICASE);
  if (regcomp(&f->regex, filter.text, flags) != 0) return FSW_ERR_INVALID_REGEX;
  f->type = filter.type;
  std::lock_guard<std::mutex> lock(handle->mutex);
  handle->filters.push_back(std::move(f));
  return FSW_OK;
}

// Blocks the calling thread until fsw_stop_monitor. Returns an error at once when no callback or
// path is set, or when a loop is already running.
FSW_STATUS fsw_start_monitor(const FSW_HANDLE handle) {
  if (!handle) return FSW_ERR_SESSION_UNKNOWN;
  fsw_session& s = *handle;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.callback) return FSW_ERR_CALLBACK_NOT_SET;
    if (s.paths.empty()) return FSW_ERR_PATHS_NOT_SET;
    // exchange makes a second concurrent start fail instead of running two loops.
    if (s.running.exchange(true)) return FSW_ERR_MONITOR_ALREADY_RUNNING;
    if (s.stop_pipe[0] < 0 && pipe2(s.stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      s.running = false;
      return FSW_ERR_UNKNOWN_ERROR;
    }
    s.inotify_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (s.inotify_fd < 0) {
      s.running = false;
      return FSW_ERR_UNKNOWN_ERROR;
    }
    // The watches are added under the lock after running is set, so a true answer from
    // fsw_is_running means they are in place.
    for (const auto& p : s.paths) s.addWatch(p);
  }
  // 64 KiB, aligned for inotify_event records. Each record is a header followed by len bytes of
  // name.
  alignas(struct inotify_event) char buf[64 * 1024];
  while (s.running) {
    struct pollfd p[2] = {{s.inotify_fd, POLLIN, 0}, {s.stop_pipe[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A stop byte ends the loop before any pending inotify events are read.
    if (p[1].revents) break;
    ssize_t n = read(s.inotify_fd, buf, sizeof buf);
    // The non-blocking read may return nothing after a wakeup; the loop then polls again.
    if (n <= 0) continue;
    std::vector<std::string> paths;
    std::vector<std::vector<fsw_event_flag>> flags;
    const time_t now = time(nullptr);
    for (char* ptr = buf; ptr < buf + n;) {
      auto* ev = reinterpret_cast<struct inotify_event*>(ptr);
      ptr += sizeof(struct inotify_event) + ev->len;
      std::vector<fsw_event_flag> f;
      // A queue overflow becomes an event with an empty path and only the Overflow flag.
      if (ev->mask & IN_Q_OVERFLOW) {
        paths.emplace_back();
        flags.push_back({Overflow});
        continue;
      }
      auto it = s.watches.find(ev->wd);
      if (it == s.watches.end()) continue;
      std::string path = it->second;
      if (ev->len && ev->name[0]) path += "/" + std::string(ev->name);
      // IN_IGNORED means the kernel dropped the watch, for example because its folder was removed,
      // so the entry is forgotten.
      if (ev->mask & IN_IGNORED) {
        s.watches.erase(it);
        continue;
      }
      if (ev->mask & IN_CREATE) f.push_back(Created);
      if (ev->mask & (IN_MODIFY | IN_CLOSE_WRITE)) f.push_back(Updated);
      if (ev->mask & (IN_DELETE | IN_DELETE_SELF)) f.push_back(Removed);
      if (ev->mask & IN_ATTRIB) f.push_back(AttributeModified);
      if (ev->mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) f.push_back(Renamed);
      if (ev->mask & IN_MOVED_FROM) f.push_back(MovedFrom);
      if (ev->mask & IN_MOVED_TO) f.push_back(MovedTo);
      // A mask with none of the mapped bits produces no event. Each kept event ends with IsDir or
      // IsFile.
      if (f.empty()) continue;
      f.push_back((ev->mask & IN_ISDIR) ? IsDir : IsFile);
      // A folder created or moved in is watched before the filter check, so changes inside an
      // excluded folder are still seen.
      if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && s.recursive) s.addWatch(path);
      if (!s.accepted(path)) continue;
      paths.push_back(std::move(path));
      flags.push_back(std::move(f));
    }
    if (paths.empty()) continue;
    // All events from one read go to the callback in one call. Their path and flag arrays belong
    // to the local vectors and are valid only during the call. The lock is not held then, so the
    // callback may call fsw_stop_monitor.
    std::vector<fsw_cevent> events(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      events[i].path = paths[i].data();
      // evt_time is the time of the read, shared by the whole batch.
      events[i].evt_time = now;
      events[i].flags = flags[i].data();
      events[i].flags_num = unsigned(flags[i].size());
    }
    s.callback(events.data(), unsigned(events.size()), s.data);
  }
  std::lock_guard<std::mutex> lock(s.mutex);
  close(s.inotify_fd);
  s.inotify_fd = -1;
  s.watches.clear();
  // Stop bytes left in the pipe are drained, so a later start is not ended at once.
  char drain[16];
  while (read(s.stop_pipe[0], drain, sizeof drain) > 0) {
  }
  s.running = false;
  return FSW_OK;
}

FSW_STATUS fsw_stop_monitor(const FSW_HANDLE handle) {
  if (!handle) return FSW_ERR_SESSION_UNKNOWN;
  std::lock_guard<std::mutex> lock(handle->mutex);
  // Creates the pipe when no start has done so yet. A stop sent before the start thus leaves a
  // byte that ends that start's loop at its first poll. On a full non-blocking pipe the byte is
  // dropped.
  if (handle->stop_pipe[1] < 0 && pipe2(handle->stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return FSW_ERR_UNKNOWN_ERROR;
  const char x = 'x';
  (void)!write(handle->stop_pipe[1], &x, 1);
  return FSW_OK;
}

// The start sets the flag and adds the watches under the lock: once this
// says running, changes under the added paths are seen.
bool fsw_is_running(const FSW_HANDLE handle) {
  if (!handle) return false;
  std::lock_guard<std::mutex> lock(handle->mutex);
  return handle->running;
}

FSW_STATUS fsw_destroy_session(const FSW_HANDLE handle) {
  if (!handle) return FSW_ERR_SESSION_UNKNOWN;
  // A running session is refused; the caller must wait for fsw_start_monitor to return, for
  // example by joining its thread.
  if (handle->running) return FSW_ERR_MONITOR_ALREADY_RUNNING;
  delete handle;
  return FSW_OK;
}

const char* fsw_get_event_flag_name(const enum fsw_event_flag flag) {
  switch (flag) {
    case NoOp: return "NoOp";
    case PlatformSpecific: return "PlatformSpecific";
    case Created: return "Created";
    case Updated: return "Updated";
    case Removed: return "Removed";
    case Renamed: return "Renamed";
    case OwnerModified: return "OwnerModified";
    case AttributeModified: return "AttributeModified";
    case MovedFrom: return "MovedFrom";
    case MovedTo: return "MovedTo";
    case IsFile: return "IsFile";
    case IsDir: return "IsDir";
    case IsSymLink: return "IsSymLink";
    case Link: return "Link";
    case Overflow: return "Overflow";
  }
  // Values outside the listed flags give null.
  return nullptr;
}

}  // extern "C"
