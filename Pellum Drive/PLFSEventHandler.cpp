/*
 * Decides when editing of files tracked in the PLDFileStatus table has ended, and reports files
 * changed in a watched folder for upload. A Qt timer calls checkEditingFiles. It asks the
 * open-file scanner which processes hold each editing file and maps those processes to app ids
 * through appsAccessingPaths. A file is released only when two consecutive checks produce the same
 * candidate list. listenPath runs an fswatch session on its own thread. Its callback passes events
 * through isFileUpdated to reportFSEventFile, which debounces each path on a timed task queue
 * before send_upload_ runs.
 */
#include "PLFSEventHandler.h"

#include <QTimer>
#include <cstring>

#include "pllog/pllog.h"

namespace {
constexpr const char* kTag = "PL-FSWATCH";

// Formats a list for logs: {"a","b"} gives "(a, b)" and an empty list gives "()".
std::string Join(const std::vector<std::string>& v) {
  std::string out = "(";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + v[i];
  return out + ")";
}
}  // namespace

PLFSEventHandler::PLFSEventHandler(PLDFileStatus& table, IOpenFileScanner& scanner, IAppIdentity& identity,
                                   UnlockSender send_unlock, UploadSender send_upload)
    : table_(table),
      scanner_(scanner),
      identity_(identity),
      send_unlock_(std::move(send_unlock)),
      send_upload_(std::move(send_upload)) {}

// Stopping the watch first joins its thread, so no event callback can post to the upload queue
// while the queue is being destroyed.
PLFSEventHandler::~PLFSEventHandler() {
  stopListening();
  upload_queue_.reset();
  delete check_timer_;
}

// Later calls return at once, whatever interval they pass. The timer has no parent; this object
// owns it and the destructor deletes it.
void PLFSEventHandler::startingWatchEditingFiles(std::chrono::milliseconds interval) {
  if (check_timer_) return;
  check_timer_ = new QTimer;
  check_timer_->setInterval(int(interval.count()));
  QObject::connect(check_timer_, &QTimer::timeout, [this] { checkEditingFiles(); });
  check_timer_->start();
}

std::map<std::string, std::set<std::string>> PLFSEventHandler::appsAccessingPaths(
    const std::vector<std::string>& paths) {
  std::map<std::string, std::set<std::string>> out;
  // Ids are looked up once per pid per call, so a pid holding several paths is resolved only once.
  // A pid with an empty id adds nothing, so a path held only by such processes maps to an empty
  // set.
  std::map<pid_t, std::string> ids;
  for (auto& [path, pids] : scanner_.holders(paths)) {
    auto& apps = out[path];
    for (pid_t pid : pids) {
      auto it = ids.find(pid);
      if (it == ids.end()) it = ids.emplace(pid, identity_.appIdForPid(pid)).first;
      if (!it->second.empty()) apps.insert(it->second);
    }
  }
  return out;
}

void PLFSEventHandler::checkEditingFiles() {
  const PLDFileStatus::Snapshot snapshot = table_.editingFilesAndApps();
  std::vector<std::string> paths;
  for (auto& [path, app] : snapshot) paths.push_back(path);
  auto holders = appsAccessingPaths(paths);
  std::vector<std::string> candidates;
  for (auto& [path, app] : snapshot) {
    // operator[] gives an empty set for a path the scanner did not report, so such a path becomes
    // a candidate.
    const auto& apps = holders[path];
    // A file is a candidate when no app was recorded for it, or when none of its holders carries
    // the recorded app id.
    if (app.empty() || !apps.count(app)) {
      PLLogInfo(kTag, "About to remove %s", path.c_str());
      candidates.push_back(path);
    }
  }
  // Files are released only when two consecutive checks produce the same non-empty list in the
  // same order: [a] then [a] releases a, while [a] then [a, b] only stores [a, b] and waits for
  // the next tick.
  if (!candidates.empty() && candidates == previous_) {
    PLLogInfo(kTag, "Double check done! %s", Join(candidates).c_str());
    // A failed send keeps the files tracked, so the next identical check
    // reports them again instead of losing the event.
    if (send_unlock_ && !send_unlock_(candidates)) {
      PLLogError(kTag, "Unlock event not delivered, keeping %zu files", candidates.size());
      return;
    }
    // With no unlock sender set, files are released without sending any message.
    table_.releaseFiles(candidates);
    return;
  }
  // Any other result, including an empty list, replaces the stored list, so one check in which a
  // file is held again restarts its count.
  previous_ = std::move(candidates);
}

// Only files tracked with a non-empty bundle id count. Created overrides everything, so
// Created|Renamed gives false. Otherwise Renamed or AttributeModified is needed, so a plain
// Updated|IsFile event gives false.
bool PLFSEventHandler::isFileUpdated(const std::string& path, unsigned flags) const {
  auto entry = table_.statusForFile(path);
  if (!entry || entry->bundleId.empty()) return false;
  if (flags & Created) return false;
  return (flags & (Renamed | AttributeModified)) != 0;
}

// Runs on the watch thread inside fsw_start_monitor, and data is the handler that listenPath
// registered. Each event's flags are ORed into one mask for isFileUpdated. The list of their names
// is cut to 127 characters for the log.
void PLFSEventHandler::c_process_events(fsw_cevent const* const events, const unsigned int event_num, void* data) {
  auto* self = static_cast<PLFSEventHandler*>(data);
  for (unsigned i = 0; i < event_num; ++i) {
    const fsw_cevent& ev = events[i];
    std::string names;
    unsigned all = 0;
    for (unsigned k = 0; k < ev.flags_num; ++k) {
      all |= unsigned(ev.flags[k]);
      const char* name = fsw_get_event_flag_name(ev.flags[k]);
      names += std::string(name ? name : "?") + "|";
    }
    if (names.size() > 127) names.resize(127);
    PLLogInfo(kTag, "Incoming %u/%u event\n%s\n%s", i + 1, event_num, names.c_str(), ev.path);
    // A matching event schedules an upload report 3 seconds later.
    if (self->isFileUpdated(ev.path, all)) self->reportFSEventFile(ev.path, 3.0);
  }
}

// Only one session exists at a time; a call while a session is open is logged and ignored.
void PLFSEventHandler::listenPath(const std::string& folder) {
  if (session_ != FSW_INVALID_HANDLE) {
    PLLogError(kTag, "Do not watch %s , return", folder.c_str());
    return;
  }
  if (fsw_init_library() != FSW_OK) {
    PLLogError(kTag, "Init fswatch failed!");
    return;
  }
  session_ = fsw_init_session(system_default_monitor_type);
  if (FSW_STATUS st = fsw_set_callback(session_, &PLFSEventHandler::c_process_events, this); st != FSW_OK)
    PLLogError(kTag, "FSWATCH set callback failed! %d", st);
  fsw_set_recursive(session_, true);
  // Each entry excludes names that end in that extension, so "\\.tmp$" drops "doc.tmp".
  // fsw_add_filter compiles the pattern before it returns, so the local string only has to live
  // through the call.
  for (const char* ext : {"tmp"}) {
    std::string text = std::string("\\.") + ext + "$";
    fsw_cmonitor_filter filter{text.data(), filter_exclude, false, true};
    if (fsw_add_filter(session_, filter) != FSW_OK) PLLogError(kTag, "Bad filter %s", text.c_str());
  }
  // fsw_start_monitor blocks until fsw_stop_monitor, so adding the path and starting both happen
  // on the watch thread. The folder is copied into the lambda because the caller's string may be
  // gone by the time the thread runs.
  watch_thread_ = std::thread([session = session_, folder] {
    if (FSW_STATUS st = fsw_add_path(session, folder.c_str()); st != FSW_OK)
      PLLogError(kTag, "FSWATCH Add path failed! %d", st);
    if (FSW_STATUS st = fsw_start_monitor(session); st != FSW_OK) PLLogError(kTag, "FSWATCH monitor failed! %d", st);
  });
}

bool PLFSEventHandler::isListening() const {
  return session_ != FSW_INVALID_HANDLE && fsw_is_running(session_);
}

// The monitor must end and the thread be joined before destroying the session: fsw_destroy_session
// refuses a running session, and the thread uses the handle until fsw_start_monitor returns. A
// stop sent before the thread reached its start still ends that start, because the stop byte waits
// in the pipe.
void PLFSEventHandler::stopListening() {
  if (session_ == FSW_INVALID_HANDLE) return;
  fsw_stop_monitor(session_);
  if (watch_thread_.joinable()) watch_thread_.join();
  fsw_destroy_session(session_);
  session_ = FSW_INVALID_HANDLE;
}

// The queue is created on first use, under the lock. With interval_seconds 3.0 the task is posted
// for 3000 ms later.
void PLFSEventHandler::reportFSEventFile(const std::string& path, double interval_seconds) {
  std::lock_guard<std::mutex> lock(upload_mutex_);
  if (!upload_queue_) upload_queue_ = std::make_unique<PLTimedTaskQueue>("pellum-upload");
  const uint64_t generation = ++next_generation_;
  upload_generation_[path] = generation;
  upload_queue_->postDelayed(std::chrono::milliseconds(int64_t(interval_seconds * 1000)),
                             [this, path, generation] { reportFileUpload(path, generation); });
}

// Example: events for one path at 0 s and 1 s get generations 1 and 2. The task firing at 3 s
// finds 2 in the map and returns. The task at 4 s matches, erases the entry and reports once.
void PLFSEventHandler::reportFileUpload(const std::string& path, uint64_t generation) {
  {
    std::lock_guard<std::mutex> lock(upload_mutex_);
    auto it = upload_generation_.find(path);
    if (it == upload_generation_.end() || it->second != generation) return;  // a later event re-armed it
    upload_generation_.erase(it);
  }
  // The sender runs outside the lock, so a slow send does not block new events from being posted.
  if (send_upload_) send_upload_(path);
}
