// The inotify folder watch behind the libfswatch-style interface, and the
// drive helper's debounced upload reports on top of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "PLFSEventHandler.h"
#include "TempDir.h"
#include "fsw_compat/libfswatch.h"

namespace {

using namespace std::chrono_literals;

// One reported path with the OR of all its flags, so one test can require several flags on a
// single event.
struct Event {
  std::string path;
  unsigned flags;
};

// The monitor thread appends under the mutex and notifies; waitFor checks the whole list on each
// wake, so a match that arrived before the wait began still counts.
struct Collector {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Event> events;

  static void Callback(fsw_cevent const* const events, const unsigned int n, void* data) {
    auto* self = static_cast<Collector*>(data);
    std::lock_guard<std::mutex> lock(self->mutex);
    for (unsigned i = 0; i < n; ++i) {
      unsigned flags = 0;
      for (unsigned k = 0; k < events[i].flags_num; ++k) flags |= events[i].flags[k];
      self->events.push_back({events[i].path, flags});
    }
    self->cv.notify_all();
  }
  bool waitFor(const std::function<bool(const Event&)>& match, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, timeout, [&] {
      for (auto& e : events)
        if (match(e)) return true;
      return false;
    });
  }
  // Returns a copy taken under the lock, so the checks that follow never read while the monitor
  // thread appends.
  std::vector<Event> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
};

void Write(const std::string& path, const char* text) { std::ofstream(path) << text; }

TEST(FswCompat, RecursiveWatchWithCaseInsensitiveExclusion) {
  pellum::test::TempDir tmp;
  std::filesystem::create_directories(tmp / "sub");
  ASSERT_EQ(fsw_init_library(), FSW_OK);
  FSW_HANDLE h = fsw_init_session(system_default_monitor_type);
  ASSERT_NE(h, FSW_INVALID_HANDLE);
  Collector c;
  ASSERT_EQ(fsw_set_callback(h, &Collector::Callback, &c), FSW_OK);
  ASSERT_EQ(fsw_set_recursive(h, true), FSW_OK);
  std::string text = "\\.tmp$";
  // The filter's last two fields turn case sensitivity off and select extended syntax, so "\.tmp$"
  // also excludes a.TMP.
  ASSERT_EQ(fsw_add_filter(h, fsw_cmonitor_filter{text.data(), filter_exclude, false, true}), FSW_OK);
  ASSERT_EQ(fsw_add_path(h, tmp.path().c_str()), FSW_OK);
  // fsw_start_monitor blocks until the monitor is stopped, so it runs on its own thread.
  std::thread monitor([h] { fsw_start_monitor(h); });
  // Watches are in place once it says it runs.
  for (int i = 0; i < 6000 && !fsw_is_running(h); ++i) std::this_thread::sleep_for(5ms);
  // The wait above polls up to 6000 times at 5 ms, 30 s in all.
  ASSERT_TRUE(fsw_is_running(h));

  Write(tmp / "a.TMP", "ignored");
  Write(tmp / "a.txt", "x");
  // Moving the file into sub must be reported at its new path with both Renamed and MovedTo.
  std::rename((tmp / "a.txt").c_str(), (tmp / "sub/b.txt").c_str());
  // A folder made after the start is watched too.
  std::filesystem::create_directories(tmp / "sub/new");
  // The monitor watches the new folder before it reports its creation.
  ASSERT_TRUE(c.waitFor([&](const Event& e) { return e.path == tmp / "sub/new" && (e.flags & Created); }, 30s));
  // c.txt is written only after the folder's creation has been seen, so its Created event shows
  // that the new folder was watched.
  Write(tmp / "sub/new/c.txt", "y");

  EXPECT_TRUE(c.waitFor([&](const Event& e) { return e.path == tmp / "sub/b.txt" && (e.flags & Renamed) && (e.flags & MovedTo); }, 30s));
  EXPECT_TRUE(c.waitFor([&](const Event& e) { return e.path == tmp / "sub/new/c.txt" && (e.flags & Created); }, 30s));
  for (const Event& e : c.snapshot()) EXPECT_EQ(e.path.find("a.TMP"), std::string::npos) << e.path;

  // Stop first, then join the thread that was blocked in fsw_start_monitor; the session is
  // destroyed only after that thread has ended.
  ASSERT_EQ(fsw_stop_monitor(h), FSW_OK);
  monitor.join();
  EXPECT_FALSE(fsw_is_running(h));
  EXPECT_EQ(fsw_destroy_session(h), FSW_OK);
}

TEST(FswCompat, FlagNamesAndValues) {
  struct Case {
    fsw_event_flag flag;
    int value;
    const char* name;
  };
  // Every value except NoOp (0) and PlatformSpecific (1) is a single power of two, so the flags
  // can be combined with OR.
  const Case cases[] = {
      {Created, 2, "Created"},       {Updated, 4, "Updated"},         {Removed, 8, "Removed"},
      {Renamed, 16, "Renamed"},      {OwnerModified, 32, "OwnerModified"}, {AttributeModified, 64, "AttributeModified"},
      {MovedFrom, 128, "MovedFrom"}, {MovedTo, 256, "MovedTo"},       {IsFile, 512, "IsFile"},
      {IsDir, 1024, "IsDir"},        {IsSymLink, 2048, "IsSymLink"},  {Link, 4096, "Link"},
      {Overflow, 8192, "Overflow"},  {NoOp, 0, "NoOp"},               {PlatformSpecific, 1, "PlatformSpecific"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(int(c.flag), c.value);
    EXPECT_STREQ(fsw_get_event_flag_name(c.flag), c.name);
  }
  FSW_HANDLE h = fsw_init_session(system_default_monitor_type);
  // "((" does not compile as a regular expression, so adding the filter fails.
  EXPECT_EQ(fsw_add_filter(h, fsw_cmonitor_filter{const_cast<char*>("(("), filter_exclude, false, true}),
            FSW_ERR_INVALID_REGEX);
  // Without a callback, the start fails at once instead of blocking, so no thread is needed here.
  EXPECT_EQ(fsw_start_monitor(h), FSW_ERR_CALLBACK_NOT_SET);
  fsw_destroy_session(h);
}

// Reports no holders and no application ids, so nothing is ever released and only upload reports
// are left to observe.
class NoProcesses : public IOpenFileScanner, public IAppIdentity {
 public:
  std::map<std::string, std::vector<pid_t>> holders(const std::vector<std::string>&) override { return {}; }
  std::string appIdForPid(pid_t) override { return {}; }
};

// Saves of a tracked file (rename over it, as editors do) give one upload
// report 3 s after the last event; a new file (Created) gives none.
TEST(FolderWatch, SavedFileIsReportedOnceAfterItsLastEvent) {
  pellum::test::TempDir tmp;
  const std::string doc = tmp / "doc.txt";
  Write(doc, "v1");
  PLDFileStatus table;
  table.updateFile(doc, PLFileStatusEditing, "editor");
  NoProcesses none;
  std::mutex m;
  std::vector<std::string> uploads;
  std::vector<std::chrono::steady_clock::time_point> when;
  // The upload callback runs on the watcher's thread, so m guards both uploads and when.
  PLFSEventHandler handler(table, none, none, nullptr, [&](const std::string& p) {
    std::lock_guard<std::mutex> lock(m);
    uploads.push_back(p);
    when.push_back(std::chrono::steady_clock::now());
  });
  handler.listenPath(tmp.path());
  for (int i = 0; i < 6000 && !handler.isListening(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(handler.isListening());
  // A new file first: a report of it would come before the saved file's.
  Write(tmp / "fresh.txt", "new");
  auto last = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    // Each save writes a side file and renames it over doc, which gives doc a Renamed event.
    Write(tmp / "doc.txt.swp", "v2");
    std::rename((tmp / "doc.txt.swp").c_str(), doc.c_str());
    last = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(300ms);  // saves 300 ms apart
  }
  const auto end = std::chrono::steady_clock::now() + 30s;
  auto reported = [&] {
    std::lock_guard<std::mutex> lock(m);
    return !uploads.empty();
  };
  while (!reported() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  // Stopping the watch before the checks keeps any late report out of the lists while they are
  // read.
  handler.stopListening();
  std::lock_guard<std::mutex> lock(m);
  // The three saves 300 ms apart collapse into one report, and fresh.txt, which is untracked,
  // gives none.
  ASSERT_EQ(uploads, std::vector<std::string>{doc});
  // A loaded machine may report later, never sooner.
  EXPECT_GE(when[0] - last, 2900ms);
}

}  // namespace
