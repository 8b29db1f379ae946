/*
 * Tests FinderSync against the fixture's SQLite status databases and its recording host. Lookups
 * go through dbQueue(), so most tests call flush() before checking the recorded badges. Retries
 * then follow the interval given to make(), and retryChains() counts the items still being looked
 * up again. Other tests cover the sync flag file, the context menus, the action URLs and the home
 * folder taken from the passwd entry.
 */
#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <thread>

#include "PLFinderSyncSchema.h"
#include "SyncFixture.h"

namespace pellum::test {
namespace {

using namespace std::chrono_literals;

// Lists the targets of this process's open descriptors from /proc/self/fd. Entries that are not
// links, such as . and .., fail readlinkat and are skipped.
std::vector<std::string> OpenFiles() {
  std::vector<std::string> out;
  DIR* d = opendir("/proc/self/fd");
  while (struct dirent* e = readdir(d)) {
    char buf[4096];
    ssize_t n = readlinkat(dirfd(d), e->d_name, buf, sizeof buf - 1);
    if (n > 0) out.emplace_back(buf, size_t(n));
  }
  closedir(d);
  return out;
}

bool IsOpen(const std::string& path) {
  for (auto& f : OpenFiles())
    if (f == path) return true;
  return false;
}

using SyncStatusTest = SyncFixture;

// Status 5 gives synced, 2 gives syncing and 4 gives error. Status 9 and a path with no row give
// no badge at all.
TEST_F(SyncStatusTest, BadgesFollowTheStatusRows) {
  // A 10 s retry interval keeps retries out of the test's run, so only the first lookups are
  // recorded.
  auto fs = make(10s);
  EXPECT_EQ(host_.registered, (std::vector<std::string>{"file_status_synced|file_status_synced|a",
                                                         "file_status_syncing|file_status_syncing|b",
                                                         "file_status_error|file_status_error|c"}));
  struct Case {
    const char* file;
    const char* badge;  // nullptr: no badge set
  };
  const Case cases[] = {{"s5.txt", "file_status_synced"}, {"s2.txt", "file_status_syncing"},
                        {"s4.txt", "file_status_error"},  {"s9.txt", nullptr},
                        {"missing.txt", nullptr},         {"sub/deep.txt", "file_status_synced"}};
  for (const Case& c : cases) fs->requestBadgeIdentifierForURL(sync_a_ + "/" + c.file);
  fs->dbQueue().flush();
  for (const Case& c : cases) {
    auto b = host_.badgesFor(sync_a_ + "/" + c.file);
    if (c.badge) {
      ASSERT_EQ(b.size(), 1u) << c.file;
      EXPECT_EQ(b[0].badge, c.badge) << c.file;
    } else {
      EXPECT_TRUE(b.empty()) << c.file;
    }
  }
  // Syncing and missing rows are looked up again; synced, error and unknown are not.
  EXPECT_EQ(fs->retryChains(), 2u);
}

// With the default 3 s interval, the two requests give two badges at once and the first retry
// gives a third. After the row changes, the next retry gives a synced fourth.
TEST_F(SyncStatusTest, SyncingItemIsRetriedEvery3SecondsUntilSynced) {
  auto fs = make();
  const std::string item = sync_a_ + "/s2.txt";
  const auto start = std::chrono::steady_clock::now();
  fs->requestBadgeIdentifierForURL(item);
  fs->requestBadgeIdentifierForURL(item);  // does not start a second chain
  fs->dbQueue().flush();
  EXPECT_EQ(fs->retryChains(), 1u);
  ASSERT_EQ(host_.badgesFor(item).size(), 2u);
  while (host_.badgesFor(item).size() < 3 && std::chrono::steady_clock::now() - start < 30s)
    std::this_thread::sleep_for(20ms);
  auto badges = host_.badgesFor(item);
  ASSERT_EQ(badges.size(), 3u);
  // A loaded machine may stretch the 3 s, never shorten them.
  EXPECT_GE(badges[2].when - start, 2500ms);
  EXPECT_EQ(badges[2].badge, "file_status_syncing");

  // Once status 5 is seen on the next retry, the chain ends and the fourth badge appears.
  SetStatus(sync_a_, "s2.txt", 5);
  while (host_.badgesFor(item).size() < 4 && std::chrono::steady_clock::now() - start < 60s)
    std::this_thread::sleep_for(20ms);
  badges = host_.badgesFor(item);
  ASSERT_EQ(badges.size(), 4u);
  EXPECT_EQ(badges[3].badge, "file_status_synced");
  EXPECT_EQ(fs->retryChains(), 0u) << "the chain ends once synced";
  EXPECT_EQ(fs->dbQueue().pending(), 0u);
}

// With a cap of 2, four paths that have no row start only two retry chains.
TEST_F(SyncStatusTest, RetryChainsAreCapped) {
  auto fs = make(10s, 2);
  for (auto f : {"m1", "m2", "m3", "m4"}) fs->requestBadgeIdentifierForURL(sync_a_ + "/" + f);
  fs->dbQueue().flush();
  EXPECT_EQ(fs->retryChains(), 2u);
}

// Only one status database is open at a time: a request in another sync folder changes
// currentSyncFolder and closes the first file. The test checks this through this process's open
// descriptors.
TEST_F(SyncStatusTest, ItemOfASecondSyncFolderClosesTheFirstDatabase) {
  auto fs = make(10s);
  fs->requestBadgeIdentifierForURL(sync_a_ + "/s5.txt");
  EXPECT_EQ(fs->currentSyncFolder(), sync_a_);
  // No flush comes first, so opening the database and switching folders must happen within the
  // request call itself.
  EXPECT_TRUE(IsOpen(sync_a_ + "/.cache/DBFiles/syncstatus.db"));
  fs->requestBadgeIdentifierForURL(sync_b_ + "/b.txt");
  EXPECT_EQ(fs->currentSyncFolder(), sync_b_);
  EXPECT_FALSE(IsOpen(sync_a_ + "/.cache/DBFiles/syncstatus.db"));
  EXPECT_TRUE(IsOpen(sync_b_ + "/.cache/DBFiles/syncstatus.db"));
  ASSERT_EQ(host_.badgesFor(sync_b_ + "/b.txt").size(), 1u);
  // A retry of the first folder's item stops once that folder is not current.
  fs->requestBadgeIdentifierForURL(sync_a_ + "/s2.txt");
  fs->requestBadgeIdentifierForURL(sync_b_ + "/b.txt");
  EXPECT_EQ(fs->currentSyncFolder(), sync_b_);
}

// A sync folder itself, and any path outside all sync folders, gets no badge and opens no
// database. Then each flag case below must count as sync off, in which case a request sets an
// empty badge.
TEST_F(SyncStatusTest, NoBadgesForSyncFoldersOutsidersOrWhenSyncIsOff) {
  auto fs = make(10s);
  fs->requestBadgeIdentifierForURL(sync_a_);
  fs->requestBadgeIdentifierForURL(home_ + "/Documents");
  fs->dbQueue().flush();
  EXPECT_TRUE(host_.badges.empty());
  EXPECT_EQ(fs->currentSyncFolder(), "") << "no database opened for them";

  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  // Only a regular file holding the single byte 1 turns sync on. A trailing newline, the text 1, a
  // zero byte, a missing file and a symlink to a valid file are each rejected.
  const Case cases[] = {
      {"flag with a line end", [&] { setFlag("\1\n"); }},
      {"flag as text", [&] { setFlag("1"); }},
      {"flag zero", [&] { setFlag(std::string(1, '\0')); }},
      {"no flag", [&] { unlink(flagPath().c_str()); }},
      {"flag is a symlink", [&] {
         const std::string real = tmp_ / "real-flag";
         std::ofstream(real) << '\1';
         unlink(flagPath().c_str());
         symlink(real.c_str(), flagPath().c_str());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_FALSE(fs->isSyncEnabled());
    host_.badges.clear();
    fs->requestBadgeIdentifierForURL(sync_a_ + "/s5.txt");
    fs->dbQueue().flush();
    auto b = host_.badgesFor(sync_a_ + "/s5.txt");
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].badge, "") << "the badge is cleared";
  }
  unlink(flagPath().c_str());
  setFlag(std::string(1, '\1'));
  EXPECT_TRUE(fs->isSyncEnabled());
  // Only root can give the file to another uid, so otherwise this part is skipped.
  if (geteuid() == 0) {
    // A flag file of another user (anyone can write /var/tmp) does not count.
    ASSERT_EQ(chown(flagPath().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(fs->isSyncEnabled());
  }
}

// A menu needs kind 0 and exactly one selected item. Outside the sync folders it offers sync,
// inside one it offers history, and a sync folder itself gets none.
TEST_F(SyncStatusTest, MenuOffersSyncOutsideAndHistoryInside) {
  auto fs = make(10s);
  struct Case {
    const char* name;
    unsigned long kind;
    std::vector<std::string> selected;
    const char* key;  // nullptr: no menu
  };
  const Case cases[] = {
      {"outside", 0, {home_ + "/Documents"}, "CONTEXT_MENU_SYNC"},
      {"inside", 0, {sync_a_ + "/s5.txt"}, "CONTEXT_MENU_HISTORY"},
      {"sync folder", 0, {sync_a_}, nullptr},
      {"two items", 0, {sync_a_ + "/s5.txt", sync_a_ + "/s2.txt"}, nullptr},
      {"nothing selected", 0, {}, nullptr},
      {"other kind", 1, {home_ + "/Documents"}, nullptr},
  };
  for (const Case& c : cases) {
    auto item = fs->menuForMenuKind(c.kind, c.selected);
    EXPECT_EQ(item.has_value(), c.key != nullptr) << c.name;
    if (item && c.key) {
      EXPECT_EQ(item->titleKey, c.key) << c.name;
    }
  }
  auto sync = fs->menuForMenuKind(0, {home_ + "/Documents"});
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->image, "contexture_icon_sync");
  // The sync action opens a startsync URL whose folder is encoded by based64Path.
  fs->handleContextMenu(sync->action, {home_ + "/Documents"});
  ASSERT_EQ(opener_.urls.size(), 1u);
  EXPECT_EQ(opener_.urls[0], "pellum://pellumclient/action/voresync?action=startsync&folder=" +
                                 PLFinderSyncSchema::based64Path(home_ + "/Documents"));
  // A flag with a line end means sync is off, and the menu goes away with it.
  setFlag("\1\n");
  EXPECT_FALSE(fs->menuForMenuKind(0, {home_ + "/Documents"})) << "sync off";
}

// Kinds 0 to 3 select startsync, cancelsync, share and history, and history uses file= instead of
// folder=. An unknown kind gives an empty URL, and an empty path drops the parameter.
TEST(FinderSyncSchema, BuildsActionUrls) {
  EXPECT_EQ(PLFinderSyncSchema(0, "/home/u/a b").fullSchema(),
            "pellum://pellumclient/action/voresync?action=startsync&folder=L2hvbWUvdS9hIGI=");
  EXPECT_EQ(PLFinderSyncSchema(1, "/x").fullSchema(), "pellum://pellumclient/action/voresync?action=cancelsync&folder=L3g=");
  EXPECT_EQ(PLFinderSyncSchema(2, "/x").fullSchema(), "pellum://pellumclient/action/voresync?action=share&folder=L3g=");
  EXPECT_EQ(PLFinderSyncSchema(3, "/home/u/a b").fullSchema(),
            "pellum://pellumclient/action/voresync?action=history&file=L2hvbWUvdS9hIGI=");
  EXPECT_EQ(PLFinderSyncSchema(7, "/x").fullSchema(), "");
  EXPECT_EQ(PLFinderSyncSchema(0, "").fullSchema(), "pellum://pellumclient/action/voresync?action=startsync");
  struct Case {
    const char* in;
    const char* out;
  };
  // Inputs of 0 to 4 bytes give 0, 4, 4, 4 and 8 characters, padded with = as needed.
  for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                        Case{"foob", "Zm9vYg=="}, Case{"/ä/€?", "L8OkL+KCrD8="}})
    EXPECT_EQ(PLFinderSyncSchema::based64Path(c.in), c.out) << c.in;
}

// HOME is set to another path, so the home must come from getpwuid and not from the environment.
// XDG_DATA_HOME points at a temp folder, where constructing FinderSync must create its log folder.
TEST(FinderSyncHome, ComesFromThePasswdEntry) {
  RecordingHost host;
  RecordingOpener opener;
  ParentIsMainApp id;
  TempDir logs;
  setenv("XDG_DATA_HOME", logs.path().c_str(), 1);
  setenv("HOME", "/somewhere/deep/inside/a/container", 1);
  FinderSync fs(host, opener, id);
  struct passwd* pw = getpwuid(getuid());
  EXPECT_EQ(fs.userHomeDir(), pw->pw_dir);
  EXPECT_TRUE(fs.isMonitored(std::string(pw->pw_dir) + "/file"));
  // A sibling path that merely starts with the home path's text is not monitored.
  EXPECT_FALSE(fs.isMonitored(std::string(pw->pw_dir) + "x/file"));
  EXPECT_TRUE(std::filesystem::exists(logs / "PellumMac/log/findersync"));
}

}  // namespace
}  // namespace pellum::test
