// A home folder with two sync folders whose status databases are made with
// SQLite, a recording file-manager host and a main application identified
// by pid with its sync flag file.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "FinderSync.h"
#include "TempDir.h"

namespace pellum::test {

// One setBadgeIdentifier call, timestamped so tests can check how far apart the retries are.
struct BadgeEvent {
  std::string badge, path;
  std::chrono::steady_clock::time_point when;
};

// Records the calls it receives. The mutex lets a test read the records while another thread is
// adding to them.
class RecordingHost : public IFinderSyncHost {
 public:
  void registerBadge(const std::string& id, const std::string& image, const std::string& label) override {
    std::lock_guard<std::mutex> lock(mutex);
    // Kept as "id|image|label" so a test can compare the whole registration list in one
    // expectation.
    registered.push_back(id + "|" + image + "|" + label);
  }
  void setBadgeIdentifier(const std::string& id, const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex);
    badges.push_back({id, path, std::chrono::steady_clock::now()});
  }
  // Copies the matching events while holding the lock, so the caller can keep polling while more
  // are recorded.
  std::vector<BadgeEvent> badgesFor(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<BadgeEvent> out;
    for (auto& b : badges)
      if (b.path == path) out.push_back(b);
    return out;
  }
  std::mutex mutex;
  std::vector<std::string> registered;
  std::vector<BadgeEvent> badges;
};

class RecordingOpener : public IUrlOpener {
 public:
  bool openURL(const std::string& url) override {
    urls.push_back(url);
    return true;
  }
  std::vector<std::string> urls;
};

// The main application is our parent process (it exists in /proc).
class ParentIsMainApp : public IAppIdentity {
 public:
  // Only the parent pid gets the application id; any other pid gets an empty string.
  std::string appIdForPid(pid_t pid) override { return pid == getppid() ? "com.orvane.PellumMac" : ""; }
};

// Creates folder/.cache/DBFiles/syncstatus.db with a SyncStatus table. A failing ASSERT here
// returns only from this helper.
inline void MakeStatusDb(const std::string& folder, const std::vector<std::pair<std::string, int>>& rows) {
  std::filesystem::create_directories(folder + "/.cache/DBFiles");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder + "/.cache/DBFiles/syncstatus.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE SyncStatus (path TEXT, fileId INTEGER, status INTEGER)", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  // Pre-incremented, so the first row gets fileId 1001.
  long long id = 1000;
  for (auto& [path, status] : rows) {
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db, "INSERT INTO SyncStatus VALUES (?, ?, ?)", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, ++id);
    sqlite3_bind_int(st, 3, status);
    sqlite3_step(st);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
}

// Sets the status of every row with this path. It opens its own connection, so the change lands
// while the code under test keeps its connection open.
inline void SetStatus(const std::string& folder, const std::string& path, int status) {
  sqlite3* db = nullptr;
  sqlite3_open((folder + "/.cache/DBFiles/syncstatus.db").c_str(), &db);
  sqlite3_stmt* st;
  sqlite3_prepare_v2(db, "UPDATE SyncStatus SET status = ? WHERE path = ?", -1, &st, nullptr);
  sqlite3_bind_int(st, 1, status);
  sqlite3_bind_text(st, 2, path.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_step(st);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

class SyncFixture : public ::testing::Test {
 protected:
  // In folder a, missing.txt is a file with no row, and sub/deep.txt is a row with no file. The
  // flag starts as the single byte 1.
  void SetUp() override {
    home_ = tmp_ / "home/u";
    sync_a_ = home_ + "/Pellum Drive";
    sync_b_ = home_ + "/Team/Shared";
    std::filesystem::create_directories(home_ + "/Documents");
    MakeStatusDb(sync_a_, {{"s5.txt", 5}, {"s2.txt", 2}, {"s4.txt", 4}, {"s9.txt", 9}, {"sub/deep.txt", 5}});
    MakeStatusDb(sync_b_, {{"b.txt", 5}});
    for (auto f : {"s5.txt", "s2.txt", "s4.txt", "s9.txt", "missing.txt"}) std::ofstream(sync_a_ + "/" + f) << "x";
    setFlag(std::string(1, '\1'));
  }
  void setFlag(const std::string& bytes) {
    std::ofstream(flagPath(), std::ios::binary | std::ios::trunc) << bytes;
  }
  // Named after the parent pid, which is the pid ParentIsMainApp treats as the main application.
  std::string flagPath() const { return tmp_ / ("plsync_status." + std::to_string(getppid())); }

  // retry and cap become the retry interval and the limit on retry chains. Both the flag folder
  // and the home folder lie inside the temp directory.
  std::unique_ptr<FinderSync> make(std::chrono::milliseconds retry = std::chrono::seconds(3), size_t cap = 4096) {
    PLFinderSyncOptions o;
    o.flagFolder = tmp_.path();
    o.retryInterval = retry;
    o.maxRetryChains = cap;
    o.homeDir = home_;
    o.initLogger = false;
    return std::make_unique<FinderSync>(host_, opener_, identity_, o);
  }

  TempDir tmp_;
  std::string home_, sync_a_, sync_b_;
  RecordingHost host_;
  RecordingOpener opener_;
  ParentIsMainApp identity_;
};

}  // namespace pellum::test
