// The editing check, the release rule and the idle count-down with a fake
// process table and hand-fired timers.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "PLDFileStatus.h"
#include "PLFSEventHandler.h"

namespace {

// A timer the test drives by hand: start records the interval and the callback, and fire runs the
// callback only while the timer is started, so firing after stop does nothing.
class ManualTimer : public IRepeatingTimer {
 public:
  void start(std::chrono::milliseconds interval, std::function<void()> tick) override {
    active = true;
    this->interval = interval;
    this->tick = std::move(tick);
  }
  void stop() override { active = false; }
  bool isActive() const override { return active; }
  void fire() {
    if (active) tick();
  }
  bool active = false;
  std::chrono::milliseconds interval{0};
  std::function<void()> tick;
};

// Process table: path -> pids holding it; pid -> application id.
class FakeProcesses : public IOpenFileScanner, public IAppIdentity {
 public:
  // Each call adds one to scans; operator[] on open_files gives an unknown path an empty list,
  // meaning no process holds it.
  std::map<std::string, std::vector<pid_t>> holders(const std::vector<std::string>& paths) override {
    ++scans;
    std::map<std::string, std::vector<pid_t>> out;
    for (auto& p : paths) out[p] = open_files[p];
    return out;
  }
  // An unknown pid maps to an empty id, the same as pid 200, which is recorded with "".
  std::string appIdForPid(pid_t pid) override { return apps.count(pid) ? apps[pid] : ""; }
  std::map<std::string, std::vector<pid_t>> open_files;
  std::map<pid_t, std::string> apps;
  int scans = 0;
};

class EditingCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = std::make_unique<ManualTimer>();
    // The table takes ownership of the timer, so only this raw pointer is kept to fire it and read
    // its state.
    timer = t.get();
    // The count-down's finish callback only counts quits, so a test can see the quit without the
    // program ending.
    table.setCountdown(std::move(t), [this] { ++quits; });
    // Pid 100 belongs to "editor"; pid 200 has no application id, like a command-line tool.
    processes.apps = {{100, "editor"}, {200, ""}};
  }
  // A holder of 0 adds no holder, so the file counts as unheld from the first check.
  void track(const std::string& path, pid_t holder, const std::string& app = "editor") {
    table.updateFile(path, PLFileStatusEditing, app);
    if (holder) processes.open_files[path].push_back(holder);
  }
  // Removes every holder of the path, as when the editor lets go of the file.
  void close(const std::string& path) { processes.open_files.erase(path); }

  PLDFileStatus table;
  FakeProcesses processes;
  ManualTimer* timer = nullptr;
  int quits = 0;
  // One entry per unlock send, in call order; send_ok is what the send callback returns, so a test
  // can make the send fail.
  std::vector<std::vector<std::string>> sent;
  bool send_ok = true;
  // One fake serves as both the open-file scanner and the application lookup; the last argument is
  // the per-path callback that the folder-watch test uses for uploads, which is not needed here.
  PLFSEventHandler handler{table, processes, processes,
                           [this](const std::vector<std::string>& p) {
                             sent.push_back(p);
                             return send_ok;
                           },
                           nullptr};
};

// A file is sent only when two checks in a row find the same list of unheld files; b dropping one
// check later changes the list, so both go out together at the fourth check.
TEST_F(EditingCheckTest, FilesClosingATickApartAreReleasedTogetherAtTheThirdCheck) {
  track("/d/a.txt", 100);
  track("/d/b.txt", 100);
  handler.checkEditingFiles();  // both held
  close("/d/a.txt");
  handler.checkEditingFiles();  // [a]
  close("/d/b.txt");
  handler.checkEditingFiles();  // [a, b] differs from [a]
  EXPECT_TRUE(sent.empty());
  handler.checkEditingFiles();  // [a, b] again
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (std::vector<std::string>{"/d/a.txt", "/d/b.txt"}));
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(processes.scans, 4) << "one process scan per check";
}

TEST_F(EditingCheckTest, HeldFilesAndEmptyTablesSendNothing) {
  for (int i = 0; i < 3; ++i) handler.checkEditingFiles();
  track("/d/a.txt", 100);
  for (int i = 0; i < 3; ++i) handler.checkEditingFiles();
  EXPECT_TRUE(sent.empty());
  // The idle count-down starts only when a release empties the table, and nothing was released
  // here.
  EXPECT_FALSE(timer->active);
}

// A command-line tool (no application id) or another application holding
// the file does not keep it tracked; neither does an unknown editor.
TEST_F(EditingCheckTest, OnlyTheRecordedApplicationKeepsAFileTracked) {
  processes.apps[300] = "other-app";
  track("/d/cli.txt", 200);
  track("/d/other.txt", 300);
  // Pid 100 is "editor" and holds this file, yet the file is released because it was recorded with
  // an empty application id.
  track("/d/unknown.txt", 100, "");
  handler.checkEditingFiles();
  handler.checkEditingFiles();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (std::vector<std::string>{"/d/cli.txt", "/d/other.txt", "/d/unknown.txt"}));
}

TEST_F(EditingCheckTest, FailedUnlockSendKeepsTheFilesForTheNextCheck) {
  // No holder, so the second check already sends the file.
  track("/d/a.txt", 0);
  send_ok = false;
  handler.checkEditingFiles();
  handler.checkEditingFiles();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(table.size(), 1u) << "not dropped after a failed send";
  send_ok = true;
  // After a failed send, the very next check sends again instead of waiting for two more matching
  // checks.
  handler.checkEditingFiles();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(table.size(), 0u);
}

// The release that empties the table starts a 10 s timer; ticks one to three raise idleCountdown
// to 1, 2 and 3, and the fourth tick calls quit.
TEST_F(EditingCheckTest, IdleCountdownQuitsAtTheFourthTick) {
  track("/d/a.txt", 0);
  handler.checkEditingFiles();
  handler.checkEditingFiles();
  ASSERT_TRUE(timer->active);
  EXPECT_EQ(timer->interval, std::chrono::seconds(10));
  for (int tick = 1; tick <= 3; ++tick) {
    timer->fire();
    EXPECT_EQ(table.idleCountdown(), tick);
    EXPECT_EQ(quits, 0);
  }
  timer->fire();
  EXPECT_EQ(quits, 1);
}

TEST_F(EditingCheckTest, TrackingDuringTheCountdownResetsIt) {
  track("/d/a.txt", 0);
  handler.checkEditingFiles();
  handler.checkEditingFiles();
  timer->fire();
  timer->fire();
  EXPECT_EQ(table.idleCountdown(), 2);
  track("/d/b.txt", 100);
  // The tick finds the table no longer empty, so it sets the count back to 0 and stops the timer.
  timer->fire();
  EXPECT_EQ(table.idleCountdown(), 0);
  EXPECT_FALSE(timer->active);
  // The next release that empties the table starts again from 0.
  close("/d/b.txt");
  handler.checkEditingFiles();
  handler.checkEditingFiles();
  ASSERT_TRUE(timer->active);
  // Three ticks after the restart still do not quit, which shows the count restarted from 0 and
  // not from 2.
  for (int i = 0; i < 3; ++i) timer->fire();
  EXPECT_EQ(quits, 0);
  timer->fire();
  EXPECT_EQ(quits, 1);
}

// A leading "/private" on the query is ignored: "/private/home/u/a" finds "/home/u/a", but
// "/home/u/private/a" and "/privatevar/..." do not match.
TEST(FileStatus, PrivatePrefixIsStrippedOnlyAtTheStart) {
  PLDFileStatus table;
  table.updateFile("/var/folders/doc.txt", PLFileStatusEditing, "editor");
  table.updateFile("/home/u/a", PLFileStatusEditing, "");
  struct Case {
    const char* query;
    bool found;
  };
  for (const Case& c : {Case{"/var/folders/doc.txt", true}, Case{"/private/var/folders/doc.txt", true},
                        Case{"/home/u/private/a", false}, Case{"/private/home/u/a", true},
                        Case{"/privatevar/folders/doc.txt", false}}) {
    EXPECT_EQ(table.statusForFile(c.query).has_value(), c.found) << c.query;
  }
  auto e = table.statusForFile("/private/var/folders/doc.txt");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, "Editing");
  EXPECT_EQ(e->bundleId, "editor");
  EXPECT_TRUE(table.isAppInUse("editor"));
  // An empty application id is a key like any other: it lists the file recorded with "".
  EXPECT_EQ(table.filesEditingByApp(""), std::vector<std::string>{"/home/u/a"});
  table.deleteStatusForFile("/home/u/a");
  EXPECT_EQ(table.size(), 1u);
}

// In these cases a tracked file with a non-empty application is reported for Renamed or
// AttributeModified, but not when Created is also set or for Updated alone; untracked files and
// files without an application never are.
TEST(FolderWatch, UploadRuleFollowsFlagsAndTable) {
  PLDFileStatus table;
  table.updateFile("/d/a.txt", PLFileStatusEditing, "editor");
  table.updateFile("/d/noapp.txt", PLFileStatusEditing, "");
  FakeProcesses p;
  // Both callbacks are null because isFileUpdated is called directly and nothing is sent.
  PLFSEventHandler h(table, p, p, nullptr, nullptr);
  struct Case {
    const char* path;
    unsigned flags;
    bool upload;
  };
  const Case cases[] = {
      {"/d/a.txt", Renamed | IsFile, true},
      {"/d/a.txt", AttributeModified, true},
      {"/d/a.txt", Created | Renamed, false},
      {"/d/a.txt", Updated, false},
      {"/d/noapp.txt", Renamed, false},
      {"/d/untracked.txt", Renamed, false},
  };
  for (const Case& c : cases) EXPECT_EQ(h.isFileUpdated(c.path, c.flags), c.upload) << c.path << " " << c.flags;
}

}  // namespace
