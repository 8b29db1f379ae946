// PellumPBHelper under the test's X server: the test owns the clipboard and
// plays the main application with the product's identity note.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMimeData>
#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "FakeMainAppProcess.h"
#include "HelperProcess.h"
#include "PLPasteboardStore.h"
#include "PLQtClipboardSource.h"
#include "TempDir.h"
#include "support/test_loop.h"

namespace pellum::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class PBHelperE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The helper only trusts a main application owned by root. The test runs
    // as root, or in a user namespace of its own as its root (run-own-pids);
    // a machine that grants neither cannot run it, which a CI run does not
    // accept.
    if (geteuid() != 0) GTEST_SKIP() << "not root and no user namespace: the helper trusts only a main application owned by root";
    build_ = getenv("PELLUM_BUILD_DIR");
    data_ = tmp_ / "data";
    fs::create_directories(data_ + "/PellumMac");
    fs::create_directories(tmp_ / "runtime");
    chmod((tmp_ / "runtime").c_str(), 0700);
    fs::create_directories(tmp_ / "prefix/bin");
    host_bin_ = tmp_ / "prefix/bin/fake-main-app";
    fs::copy_file(build_ + "/bin/fake-main-app-product", host_bin_);
    chmod(host_bin_.c_str(), 0555);
    setenv("XDG_RUNTIME_DIR", (tmp_ / "runtime").c_str(), 1);
  }

  void setClipboard(const std::vector<std::pair<QString, QByteArray>>& items) {
    auto* data = new QMimeData;
    for (auto& [type, bytes] : items) data->setData(type, bytes);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
  }
  // Runs the event loop (the clipboard is served from it) until an answer arrives.
  bool waitForAnswers(size_t n, std::chrono::milliseconds timeout) {
    return RunLoopUntil([&] { return host_.framesOfType(7).size() >= n; }, timeout);
  }
  QJsonObject lastAnswer() {
    return QJsonDocument::fromJson(host_.framesOfType(7).back().value("payload").toString().toUtf8()).object();
  }
  std::map<QString, QByteArray> stored() {
    std::map<QString, QByteArray> out;
    for (auto& [t, d] : PLPasteboardStore("pellum.backup.pb").read()) out[t] = d;
    return out;
  }

  TempDir tmp_;
  std::string build_, data_, host_bin_;
  FakeMainAppProcess host_;
  HelperProcess helper_;
};

TEST_F(PBHelperE2ETest, CopiesTheClipboardOnRequest) {
  setClipboard({{"text/plain", "hello clipboard"}, {"text/html", "<b>hello</b> clipboard"}});
  RunLoopFor(100ms);
  ASSERT_TRUE(host_.start(host_bin_, data_ + "/PellumMac/pellum-pb", tmp_ / "host.jsonl"));
  ASSERT_TRUE(helper_.start(build_ + "/bin/PellumPBHelper", {},
                            {{"XDG_DATA_HOME", data_}, {"XDG_RUNTIME_DIR", tmp_ / "runtime"}},
                            tmp_ / "helper.stderr"));
  ASSERT_TRUE(RunLoopUntil([&] { return !host_.framesOfType(0).empty(); }, 5s)) << helper_.stderrText();

  host_.command(QJsonObject{{"send", QJsonObject{{"type", 6}, {"payload", QJsonObject{{"changeCount", 0}}}}}});
  ASSERT_TRUE(waitForAnswers(1, 5s)) << helper_.stderrText();
  QJsonObject answer = lastAnswer();
  EXPECT_EQ(answer.value("queryCount").toInt(-1), 0);
  EXPECT_GE(answer.value("currentCount").toInt(), 1);
  EXPECT_EQ(answer.value("pbName").toString(), "pellum.backup.pb");
  auto files = stored();
  EXPECT_EQ(files["text/plain"], QByteArray("hello clipboard"));
  EXPECT_EQ(files["text/html"], QByteArray("<b>hello</b> clipboard"));
  const int current = answer.value("currentCount").toInt();

  // The current count: no answer, no change.
  host_.command(QJsonObject{{"send", QJsonObject{{"type", 6}, {"payload", QJsonObject{{"changeCount", current}}}}}});
  EXPECT_FALSE(waitForAnswers(2, 1s));
  EXPECT_EQ(stored(), files);

  // A newer clipboard with one type replaces the copy.
  setClipboard({{"application/x-pellum-test", "only one"}});
  RunLoopFor(300ms);
  host_.command(QJsonObject{{"send", QJsonObject{{"type", 6}, {"payload", QJsonObject{{"changeCount", current}}}}}});
  ASSERT_TRUE(waitForAnswers(2, 5s)) << helper_.stderrText();
  EXPECT_GT(lastAnswer().value("currentCount").toInt(), current);
  files = stored();
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(files["application/x-pellum-test"], QByteArray("only one"));

  // The copy does not outlive the helper.
  helper_.stop();
  EXPECT_FALSE(fs::exists(PLPasteboardStore("pellum.backup.pb").path()));
}

TEST_F(PBHelperE2ETest, QuitsWhenTheMainApplicationEnds) {
  ASSERT_TRUE(host_.start(host_bin_, data_ + "/PellumMac/pellum-pb", tmp_ / "host.jsonl",
                          {"GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/com.orvane.PellumMac.desktop"}));
  ASSERT_TRUE(helper_.start(build_ + "/bin/PellumPBHelper", {},
                            {{"XDG_DATA_HOME", data_}, {"PELLUM_PBHELPER_TIME_SCALE", "0.2"}}, tmp_ / "helper.stderr"));
  // The helper reads the clipboard, which this process owns, at start: keep serving it.
  ASSERT_TRUE(RunLoopUntil([&] { return helper_.waitForStderr("Watching com.orvane.PellumMac pid", 0ms); }, 5s))
      << helper_.stderrText();
  kill(host_.pid(), SIGKILL);
  // It quits because it saw the process end, however long a loaded machine
  // takes to tell it.
  EXPECT_EQ(helper_.waitExit(30s), 0) << helper_.stderrText();
  host_.stop();
  EXPECT_NE(helper_.stderrText().find("Pellum Main App quit!"), std::string::npos) << helper_.stderrText();
}

// Queries keep coming while the helper is told to quit: a query waiting for
// the clipboard on the ended GUI loop is let go, the readers end before the
// objects they use, and the helper exits with 0, round after round
// (PELLUM_QUIT_ROUNDS, default 20).
TEST_F(PBHelperE2ETest, ExitsCleanlyWhenToldToQuitWhileQueriesArrive) {
  const char* r = getenv("PELLUM_QUIT_ROUNDS");
  const int rounds = r && std::atoi(r) > 0 ? std::atoi(r) : 20;
  setClipboard({{"text/plain", "quit while copying"}});
  RunLoopFor(100ms);
  ASSERT_TRUE(host_.start(host_bin_, data_ + "/PellumMac/pellum-pb", tmp_ / "host.jsonl"));
  size_t answers = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    HelperProcess helper;
    ASSERT_TRUE(helper.start(build_ + "/bin/PellumPBHelper", {},
                             {{"XDG_DATA_HOME", data_}, {"XDG_RUNTIME_DIR", tmp_ / "runtime"}},
                             tmp_ / ("helper-" + std::to_string(round) + ".stderr")));
    ASSERT_TRUE(RunLoopUntil([&] { return host_.framesOfType(0).size() >= size_t(round + 1); }, 5s))
        << helper.stderrText();
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
      while (flooding)
        host_.command(QJsonObject{{"send", QJsonObject{{"type", 6}, {"payload", QJsonObject{{"changeCount", 0}}}}}});
    });
    // Answers flow: queries are being copied when the signal comes.
    const bool answered = RunLoopUntil([&] { return host_.framesOfType(7).size() >= answers + 2; }, 5s);
    kill(helper.pid(), SIGTERM);
    int rc = -1;
    RunLoopUntil([&] { return (rc = helper.waitExit(0ms)) != -1; }, 10s);
    flooding = false;
    flood.join();
    answers = host_.framesOfType(7).size();
    ASSERT_TRUE(answered) << helper.stderrText();
    ASSERT_EQ(rc, 0) << helper.stderrText();
  }
}

// The clipboard source behind the query handler: a snapshot from a reader
// thread waits for the GUI loop; once the helper closes the source (its loop
// has ended), such a wait is let go and every later snapshot comes back
// untaken at once, so a reader never waits on a loop that will not run.
TEST_F(PBHelperE2ETest, ClosingTheClipboardSourceReleasesAWaitingSnapshot) {
  setClipboard({{"text/plain", "from the gui loop"}});
  RunLoopFor(100ms);
  PLQtClipboardSource source;
  auto served = std::async(std::launch::async, [&] { return source.snapshot(); });
  if (!RunLoopUntil([&] { return served.wait_for(0ms) == std::future_status::ready; }, 5s)) {
    source.close();  // lets the thread go, so the test ends
    FAIL() << "the GUI loop did not serve the snapshot";
  }
  const PLClipboardSnapshot snap = served.get();
  EXPECT_TRUE(snap.taken);
  ASSERT_EQ(snap.items.size(), 1u);
  EXPECT_EQ(snap.items[0].second, QByteArray("from the gui loop"));

  // This thread runs no loop now, as after the helper's loop has ended.
  auto waiting = std::async(std::launch::async, [&] { return source.snapshot(); });
  EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
  source.close();
  EXPECT_EQ(waiting.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(waiting.get().taken);
  EXPECT_FALSE(source.snapshot().taken);
  EXPECT_FALSE(std::async(std::launch::async, [&] { return source.snapshot(); }).get().taken);
  RunLoopFor(50ms);  // the request posted before close() finds the source closed
}

}  // namespace
}  // namespace pellum::test
