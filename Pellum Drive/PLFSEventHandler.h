// Decides when editing of a tracked file has ended (editing check) and
// offers a folder watch that reports saved files for upload.
// Thread use: checkEditingFiles on the main thread; the folder watch runs on
// its own thread and its upload timers on an upload queue (a worker thread
// that waits for them); reportFSEventFile may be called from any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "IAppIdentity.h"
#include "IOpenFileScanner.h"
#include "PLDFileStatus.h"
#include "PLTimedTaskQueue.h"
#include "fsw_compat/libfswatch.h"

class QTimer;

class PLFSEventHandler {
 public:
  // Returns true when the message was written.
  using UnlockSender = std::function<bool(const std::vector<std::string>& paths)>;
  using UploadSender = std::function<void(const std::string& path)>;

  PLFSEventHandler(PLDFileStatus& table, IOpenFileScanner& scanner, IAppIdentity& identity,
                   UnlockSender send_unlock, UploadSender send_upload);
  ~PLFSEventHandler();
  PLFSEventHandler(const PLFSEventHandler&) = delete;
  PLFSEventHandler& operator=(const PLFSEventHandler&) = delete;

  // Starts the 3-second editing check on the calling thread's event loop (once).
  void startingWatchEditingFiles(std::chrono::milliseconds interval = std::chrono::seconds(3));
  // One editing check.
  void checkEditingFiles();
  // Application ids of the processes holding each path open.
  std::map<std::string, std::set<std::string>> appsAccessingPaths(const std::vector<std::string>& paths);
  const std::vector<std::string>& previousCandidates() const { return previous_; }

  // Folder watch (not started by the helper itself).
  void listenPath(const std::string& folder);
  void stopListening();
  // True once the folder watch runs with its watches in place.
  bool isListening() const;
  bool isFileUpdated(const std::string& path, unsigned flags) const;
  void reportFSEventFile(const std::string& path, double interval_seconds);

 private:
  static void c_process_events(fsw_cevent const* const events, const unsigned int event_num, void* data);
  void reportFileUpload(const std::string& path, uint64_t generation);

  PLDFileStatus& table_;
  IOpenFileScanner& scanner_;
  IAppIdentity& identity_;
  UnlockSender send_unlock_;
  UploadSender send_upload_;
  std::vector<std::string> previous_;
  QTimer* check_timer_ = nullptr;

  FSW_HANDLE session_ = FSW_INVALID_HANDLE;
  std::thread watch_thread_;  // the "com.pellum.fsw" queue
  std::mutex upload_mutex_;
  // One pending report per path: a newer event bumps the generation, and only
  // the task of the newest generation reports.
  std::map<std::string, uint64_t> upload_generation_;
  uint64_t next_generation_ = 0;
  std::unique_ptr<PLTimedTaskQueue> upload_queue_;
};
