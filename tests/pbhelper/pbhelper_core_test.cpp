// The backup pasteboard store and the query handler with a scripted clipboard.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QJsonObject>
#include <filesystem>

#include "MessengerFixture.h"
#include "PLPBMessages.h"
#include "PLPasteboardStore.h"

namespace pellum::test {
namespace {

// Both overrides answer from the public snap, so a test sets snap and the handler sees exactly
// that change count and those items.
class ScriptedClipboard : public IClipboardSource {
 public:
  long changeCount() override { return snap.changeCount; }
  PLClipboardSnapshot snapshot() override { return snap; }
  PLClipboardSnapshot snap;
};

// Permission bits only (mask 0777); a path that stat cannot reach gives 0, which matches none of
// the modes expected below.
mode_t ModeOf(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(PasteboardStore, ReplacesTheWholeContentsPrivately) {
  TempDir runtime;
  // The store's path lies under XDG_RUNTIME_DIR, so the variable is set before the store is made
  // or used.
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  PLPasteboardStore store("pellum.backup.pb");
  // The third pair repeats "text/plain": only its first occurrence is kept, so two items come back
  // in their given order.
  const std::vector<std::pair<QString, QByteArray>> two = {{"text/plain", "hello"},
                                                           {"text/html", "<b>hello</b>"},
                                                           {"text/plain", "duplicate ignored"}};
  ASSERT_TRUE(store.replaceContents(two));
  EXPECT_EQ(store.path(), runtime.path() + "/pellum/pasteboards/pellum.backup.pb");
  auto got = store.read();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], two[0]);
  EXPECT_EQ(got[1], two[1]);
  EXPECT_EQ(ModeOf(runtime.path() + "/pellum"), 0700u);
  EXPECT_EQ(ModeOf(store.path()), 0700u);
  // A type is stored as a file named by its escaped form: the slash in "text/plain" becomes %2F.
  EXPECT_EQ(ModeOf(store.path() + "/text%2Fplain"), 0600u);

  // A type with a semicolon, quotes and a slash, and bytes that include NUL, must round-trip byte
  // for byte.
  ASSERT_TRUE(store.replaceContents({{"application/x-pellum; charset=\"a/b\"", QByteArray("\0\1\2", 3)}}));
  got = store.read();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second, QByteArray("\0\1\2", 3));
  size_t files = 0;
  // Every entry but "types" is one stored type, so one file here means nothing of the two earlier
  // types remains.
  for (auto& e : std::filesystem::directory_iterator(store.path())) files += e.path().filename() != "types";
  EXPECT_EQ(files, 1u) << "types of the previous copy are gone";
  size_t leftovers = 0;
  for (auto& e : std::filesystem::directory_iterator(runtime.path() + "/pellum/pasteboards"))
    leftovers += e.path().filename() != "pellum.backup.pb";
  EXPECT_EQ(leftovers, 0u) << "no staging folders left behind";

  // clear removes the store's folder itself, not just its files.
  store.clear();
  EXPECT_FALSE(std::filesystem::exists(store.path()));
}

// messages_ is made from client_, clipboard_ and store_, so TearDown drops it before the fixture's
// own teardown; it is installed before connectAndGreet so the handler is in place for the first
// frames.
class QueryTest : public MessengerFixture {
 protected:
  void SetUp() override {
    MessengerFixture::SetUp();
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    messages_ = std::make_unique<PLPBMessages>(client_, clipboard_, store_);
    messages_->install();
    // Current count 3: queries with a lower count get answered and copied, queries with 3 or more
    // do not.
    clipboard_.snap = {3, {{"text/plain", "secret"}, {"text/html", "<i>secret</i>"}}};
    connectAndGreet();
  }
  void TearDown() override {
    messages_.reset();
    MessengerFixture::TearDown();
  }
  TempDir runtime_;
  ScriptedClipboard clipboard_;
  PLPasteboardStore store_{"pellum.backup.pb"};
  std::unique_ptr<PLPBMessages> messages_;
};

TEST_F(QueryTest, LowerCountsAreAnsweredAndCopied) {
  struct Case {
    const char* name;
    QJsonObject query;
    double query_count;
  };
  // A query without changeCount is answered as count 0.
  const Case cases[] = {{"count 0", {{"changeCount", 0}}, 0}, {"count missing", {}, 0}, {"count 2", {{"changeCount", 2}}, 2}};
  size_t answers = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.clear();
    ASSERT_TRUE(host_->sendJson(1, PLIPCMessageQueryPB, c.query));
    // framesOfType keeps every answer of the test, so each case waits for the running total, not
    // for 1.
    ASSERT_TRUE(waitForType(PLIPCMessageAnswerPB, ++answers));
    EXPECT_EQ(host_->framesOfType(PLIPCMessageAnswerPB).back().json(),
              (QJsonObject{{"queryCount", c.query_count}, {"currentCount", 3}, {"pbName", "pellum.backup.pb"}}));
    EXPECT_EQ(store_.read(), clipboard_.snap.items);
  }
}

TEST_F(QueryTest, CurrentCountGetsNoAnswerAndLeavesTheCopy) {
  ASSERT_TRUE(store_.replaceContents({{"text/plain", "older"}}));
  ASSERT_TRUE(host_->sendJson(1, PLIPCMessageQueryPB, QJsonObject{{"changeCount", 3}}));
  ASSERT_TRUE(host_->sendJson(1, PLIPCMessageQueryPB, QJsonObject{{"changeCount", 7}}));
  // Neither count 3 nor count 7 may be answered within a second, and the earlier copy stays
  // untouched.
  EXPECT_FALSE(waitForType(PLIPCMessageAnswerPB, 1, 1s));
  EXPECT_EQ(store_.read(), (std::vector<std::pair<QString, QByteArray>>{{"text/plain", "older"}}));
}

TEST_F(QueryTest, AnswerFramesAreLoggedAndPosted) {
  std::atomic<int> posted{0};
  messages_->addUpdateObserver([&](const QJsonObject& o) { posted += o.value("pbName").toString() == "x"; });
  ASSERT_TRUE(host_->sendJson(1, PLIPCMessageAnswerPB, QJsonObject{{"pbName", "x"}}));
  EXPECT_TRUE(log_.waitFor("Possible Pasteboard is dead!", 2s));
  // The observer is not run on the test thread at once: poll for up to 100 × 10 ms before checking
  // it ran once.
  for (int i = 0; i < 100 && posted == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(posted, 1);
}

}  // namespace
}  // namespace pellum::test
