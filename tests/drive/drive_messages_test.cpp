// The drive helper's handlers of types 2 and 3 and its senders, with a
// scripted opener.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "LogCapture.h"
#include "PLDriveMessages.h"

namespace pellum::test {
namespace {

// Stands in for the file opener. It records each path it is asked to open and answers from
// open_ok. For the default application it answers "editor" for any path containing ".txt" and ""
// otherwise.
class ScriptedOpener : public IFileOpener {
 public:
  // The path is recorded before the result is decided, so a failed attempt still counts as opened.
  // The "opening fails" row relies on this when it expects opens to be true.
  bool openWithDefaultApp(const std::string& path, std::string* error) override {
    opened.push_back(path);
    if (!open_ok) *error = "no application";
    return open_ok;
  }
  // This is a substring test, not a suffix test: "/d/a.txt.bak" would also get "editor".
  std::string defaultAppId(const std::string& path) override { return path.find(".txt") != std::string::npos ? "editor" : ""; }
  std::vector<std::string> opened;
  bool open_ok = true;
};

// Members are built in declaration order, so messages, declared last, gets a messenger, table and
// opener that already exist. Moving it above them would hand it members not yet constructed.
class DriveMessagesTest : public ::testing::Test {
 protected:
  LogCapture log;
  // Nothing in these tests connects this messenger, so every sender in the last test runs against
  // a disconnected channel.
  std::shared_ptr<PLIPCMessager> messenger = std::make_shared<PLIPCMessager>("pellum-dd", "com.orvane.pellum-dd");
  PLDFileStatus table;
  ScriptedOpener opener;
  PLDriveMessages messages{messenger, table, opener};
};

TEST_F(DriveMessagesTest, OpenAndWatchTracksWhatWasOpened) {
  struct Case {
    const char* name;
    QJsonObject args;
    bool open_ok;
    bool opens;
    bool tracked;
    const char* app;
  };
  // Each row gives the name, the arguments, what the opener returns, whether an open is expected,
  // whether the path is tracked, and the expected bundle id. For example, "restore only" is
  // tracked with "editor" without opening. "opening fails" tries to open but adds nothing to the
  // table.
  const Case cases[] = {
      {"document", {{"filePath", "/d/a.txt"}}, true, true, true, "editor"},
      {"restore only", {{"filePath", "/d/b.txt"}, {"isRestore", true}}, true, false, true, "editor"},
      {"no default application", {{"filePath", "/d/c.bin"}}, true, true, true, ""},
      {"opening fails", {{"filePath", "/d/d.txt"}}, false, true, false, ""},
      {"empty path", {{"filePath", ""}}, true, false, false, ""},
      {"no path", {{"isRestore", true}}, true, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opener.opened.clear();
    opener.open_ok = c.open_ok;
    // The table is shared by all rows and is never cleared, so growth is measured against its size
    // before each row. Each row uses a distinct path, so a tracked row adds exactly one entry.
    const size_t before = table.size();
    messages.handleOpenAndWatchFileWithArgs(c.args);
    EXPECT_EQ(!opener.opened.empty(), c.opens);
    EXPECT_EQ(table.size(), before + (c.tracked ? 1 : 0));
    if (c.tracked) {
      auto e = table.statusForFile(c.args.value("filePath").toString().toStdString());
      ASSERT_TRUE(e);
      EXPECT_EQ(e->status, "Editing");
      EXPECT_EQ(e->bundleId, c.app);
    }
  }
}

// An empty array leaves the table empty but is still logged. Two paths are then both tracked with
// the opener's "editor", and neither is opened.
TEST_F(DriveMessagesTest, RestoreTracksEveryPathWithoutOpening) {
  messages.handleRestoreFilesWithArgs(QJsonObject{{"filePathArray", QJsonArray{}}});
  EXPECT_EQ(table.size(), 0u);
  EXPECT_TRUE(log.contains("Handle restore"));
  messages.handleRestoreFilesWithArgs(QJsonObject{{"filePathArray", QJsonArray{"/d/x.txt", "/d/y.txt"}}});
  EXPECT_EQ(table.size(), 2u);
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_EQ(table.editingFilesAndApps(),
            (PLDFileStatus::Snapshot{{"/d/x.txt", "editor"}, {"/d/y.txt", "editor"}}));
}

// With no connection, each sender logs its event and returns false. The unlock log line carries
// the arguments as compact JSON. An empty path also returns false, and the messenger is still
// disconnected afterwards.
TEST_F(DriveMessagesTest, SendersReportAFailedSendWhenNotConnected) {
  EXPECT_FALSE(messages.sendUnlockFilesWithArgs(QJsonObject{{"filePathArray", QJsonArray{"/d/x.txt"}}}));
  EXPECT_TRUE(log.contains("Send unlock event! {\"filePathArray\":[\"/d/x.txt\"]}"));
  EXPECT_FALSE(messages.sendUploadFileWithArgs(QJsonObject{{"filePath", "/d/x.txt"}}));
  EXPECT_TRUE(log.contains("Send upload event!"));
  EXPECT_FALSE(messages.sendOpenAndWatchFileWithArgs(QJsonObject{{"filePath", ""}}));
  EXPECT_FALSE(messenger->isConnected());
}

}  // namespace
}  // namespace pellum::test
