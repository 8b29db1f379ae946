// The table of files being edited and the idle quit count-down.
// Thread use: the table calls are safe from any thread (one lock guards
// every access); releaseFiles and countDownToQuit run on the thread that owns
// the count-down timer (the main thread).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "IRepeatingTimer.h"

inline constexpr const char* kFileStatusKey = "status";
inline constexpr const char* kNSBundleIdentifierKey = "CFBundleIdentifier";
inline constexpr const char* PLFileStatusEditing = "Editing";

class PLDFileStatus {
 public:
  struct Entry {
    std::string status;
    std::string bundleId;
  };
  using Snapshot = std::vector<std::pair<std::string, std::string>>;  // path -> bundle id, in table order

  PLDFileStatus() = default;
  PLDFileStatus(const PLDFileStatus&) = delete;
  PLDFileStatus& operator=(const PLDFileStatus&) = delete;

  static PLDFileStatus& sharedInstance();

  // The count-down timer (10 s ticks) and what quitting means; set before use.
  void setCountdown(std::unique_ptr<IRepeatingTimer> timer, std::function<void()> quit,
                    std::chrono::milliseconds interval = std::chrono::seconds(10));

  void updateFile(const std::string& path, const std::string& status, const std::string& bundle_id);
  std::optional<Entry> statusForFile(const std::string& path) const;
  Snapshot editingFilesAndApps() const;
  void releaseFiles(const std::vector<std::string>& paths);
  void countDownToQuit();
  void deleteStatusForFile(const std::string& path);
  bool isAppInUse(const std::string& bundle_id) const;
  std::vector<std::string> filesEditingByApp(const std::string& bundle_id) const;

  int idleCountdown() const;
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Entry>> files_;  // insertion order
  int idle_countdown_ = 0;
  std::unique_ptr<IRepeatingTimer> timer_;
  std::function<void()> quit_;
  std::chrono::milliseconds interval_{10000};
};
