// The "Pellum Drive" program against a fake main application (carrying the
// product's identity note, installed read-only) in a temporary home with a
// fake editor registered as the default application for text/plain.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "FakeMainAppProcess.h"
#include "HelperProcess.h"
#include "TempDir.h"

namespace pellum::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string ReadFile(const std::string& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& p, const std::string& text, mode_t mode = 0644) {
  std::ofstream(p) << text;
  chmod(p.c_str(), mode);
}

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// The one bound for waiting on an effect: only a fault, never a slow
// machine, runs into it.
constexpr std::chrono::seconds kEffect{30};

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class DriveE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The helper only trusts a main application owned by root. The test runs
    // as root, or in a user namespace of its own as its root (run-own-pids);
    // a machine that grants neither cannot run it, which a CI run does not
    // accept.
    if (geteuid() != 0) GTEST_SKIP() << "not root and no user namespace: the helper trusts only a main application owned by root";
    build_ = getenv("PELLUM_BUILD_DIR");
    data_ = tmp_ / "data";
    fs::create_directories(data_ + "/PellumMac/log/drive");
    fs::create_directories(data_ + "/applications");
    fs::create_directories(tmp_ / "config");
    fs::create_directories(tmp_ / "home");
    fs::create_directories(tmp_ / "prefix/bin");
    WriteFile(tmp_ / "fake-editor.sh",
              "#!/bin/sh\n"
              "exec 3<\"$1\"\n"
              "echo \"opened $1\" >> '" + (tmp_ / "editor.log") + "'\n"
              "while [ ! -e \"$1.close\" ]; do sleep 0.05; done\n"
              "exec 3<&-\n"
              "echo \"closed $1\" >> '" + (tmp_ / "editor.log") + "'\n",
              0755);
    WriteFile(data_ + "/applications/fake-editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Fake Editor\nExec=" + (tmp_ / "fake-editor.sh") +
                  " %f\nMimeType=text/plain;\n");
    WriteFile(tmp_ / "config/mimeapps.list", "[Default Applications]\ntext/plain=fake-editor.desktop\n");
    fake_host_ = tmp_ / "prefix/bin/fake-main-app";
    fs::copy_file(build_ + "/bin/fake-main-app-product", fake_host_);
    chmod(fake_host_.c_str(), 0555);
    env_ = {{"HOME", tmp_ / "home"},
            {"XDG_DATA_HOME", data_},
            {"XDG_CONFIG_HOME", tmp_ / "config"},
            {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"}};
  }

  bool startHost(std::vector<std::string> extra_env = {}) {
    return host_.start(fake_host_, data_ + "/PellumMac/pellum-dd", tmp_ / "host.jsonl", extra_env);
  }
  bool startDrive(const std::string& time_scale, std::vector<std::string> args = {}) {
    auto env = env_;
    env["PELLUM_DRIVE_TIME_SCALE"] = time_scale;
    return drive_.start(build_ + "/bin/Pellum Drive", args, env, tmp_ / "drive.stderr");
  }
  void send(int type, const QJsonObject& payload) {
    host_.command(QJsonObject{{"send", QJsonObject{{"type", type}, {"payload", payload}}}});
  }
  bool waitForUnlock(const std::string& path, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
      for (auto& f : host_.framesOfType(5))
        if (f.value("payload").toString().contains(QString::fromStdString(path))) return true;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  TempDir tmp_;
  std::string build_, data_, fake_host_;
  std::map<std::string, std::string> env_;
  FakeMainAppProcess host_;
  HelperProcess drive_;
};

TEST_F(DriveE2ETest, OpensInTheDefaultEditorAndReportsTheEndOfEditing) {
  const std::string doc = tmp_ / "doc.txt", restored = tmp_ / "restored.txt", script = tmp_ / "run.sh";
  WriteFile(doc, "hello\n");
  WriteFile(restored, "again\n");
  WriteFile(script, "#!/bin/sh\ntouch '" + (tmp_ / "ran") + "'\n", 0755);
  ASSERT_TRUE(startHost());
  ASSERT_TRUE(startDrive("1"));
  ASSERT_TRUE(host_.waitForEvent("frame", kEffect)) << drive_.stderrText();
  EXPECT_EQ(host_.framesOfType(0).at(0).value("payload").toString(), R"({"HELLO":1})");

  // A command-line process (no desktop application) holds the restored file.
  HelperProcess cli;
  ASSERT_TRUE(cli.start("/bin/sh", {"-c", "exec 3<\"$0\"; exec sleep 30", restored}, {}, tmp_ / "cli.stderr"));

  send(2, QJsonObject{{"filePath", QString::fromStdString(doc)}});
  send(2, QJsonObject{{"filePath", QString::fromStdString(restored)}, {"isRestore", true}});
  send(2, QJsonObject{{"filePath", QString::fromStdString(script)}});

  // The helper handles the requests in order: once it has refused the
  // script, it has launched whatever it launches for the other two.
  ASSERT_TRUE(drive_.waitForStderr("Update file:[" + restored + "]", kEffect)) << drive_.stderrText();
  ASSERT_TRUE(drive_.waitForStderr("refusing to open runnable content", kEffect)) << drive_.stderrText();
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(tmp_ / "editor.log").empty(); }, kEffect)) << "no editor started";

  // The CLI holder does not keep the restored file tracked; the editor keeps doc.txt.
  ASSERT_TRUE(waitForUnlock(restored, kEffect)) << drive_.stderrText();
  EXPECT_FALSE(waitForUnlock(doc, 0ms));
  // An editor started for the restored file would hold it open and keep it
  // tracked, so by its unlock every editor the helper launched has written
  // its line: one editor, for doc.txt only, and the script never ran.
  EXPECT_EQ(ReadFile(tmp_ / "editor.log"), "opened " + doc + "\n") << "one editor, for doc.txt only";
  EXPECT_FALSE(fs::exists(tmp_ / "ran"));

  // Editing ends once two checks in a row, one period apart, find no editor
  // holding the file: not before a period has passed after the editor let go,
  // and at the second such check (counted in the helper's own log, so a
  // slow machine's late checks change nothing).
  const size_t logged_before_close = drive_.stderrText().size();
  WriteFile(doc + ".close", "");
  const auto closed = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitForUnlock(doc, kEffect)) << drive_.stderrText();
  EXPECT_GE(std::chrono::steady_clock::now() - closed, 2500ms);
  const std::string checks = drive_.stderrText().substr(logged_before_close);
  EXPECT_EQ(Count(checks, "About to remove " + doc + "\n"), 2u) << checks;
  EXPECT_NE(checks.find("Double check done! (" + doc + ")"), std::string::npos) << checks;
  auto unlocks = host_.framesOfType(5);
  EXPECT_EQ(unlocks.back().value("payload").toString(),
            QString("{\"filePathArray\":[\"%1\"]}").arg(QString::fromStdString(doc)));
}

// A daemon is never "activated": a socket file that appears later, or
// SIGUSR1, makes it connect.
TEST_F(DriveE2ETest, ConnectsWhenTheSocketFileAppearsAndOnSignal) {
  ASSERT_TRUE(startDrive("1"));
  ASSERT_TRUE(drive_.waitForStderr("Can not create socket!", kEffect)) << drive_.stderrText();
  ASSERT_TRUE(startHost());
  ASSERT_TRUE(host_.waitForEvent("frame", kEffect)) << drive_.stderrText();
  EXPECT_EQ(host_.framesOfType(0).size(), 1u);
  // The same socket file: a signal asks for a connect, which finds it current.
  kill(drive_.pid(), SIGUSR1);
  ASSERT_TRUE(drive_.waitForStderr("Already connected!", kEffect)) << drive_.stderrText();
  EXPECT_EQ(host_.framesOfType(0).size(), 1u);
}

TEST_F(DriveE2ETest, QuitsWhenTheMainApplicationEnds) {
  ASSERT_TRUE(startHost({"GIO_LAUNCHED_DESKTOP_FILE=" + data_ + "/applications/com.orvane.PellumMac.desktop"}));
  ASSERT_TRUE(startDrive("0.2"));
  ASSERT_TRUE(drive_.waitForStderr("Watching com.orvane.PellumMac pid " + std::to_string(host_.pid()), kEffect))
      << drive_.stderrText();
  kill(host_.pid(), SIGKILL);
  // The helper quits because it saw the process end (nothing else tells it
  // to: no file was released, so no idle count-down runs), not on a clock.
  EXPECT_EQ(drive_.waitExit(kEffect), 0) << drive_.stderrText();
  host_.stop();
  EXPECT_NE(drive_.stderrText().find("Pellum Main App quit!"), std::string::npos) << drive_.stderrText();
  EXPECT_EQ(drive_.stderrText().find("Count down finished"), std::string::npos) << drive_.stderrText();
  const std::string log = ReadFile(data_ + "/PellumMac/log/drive/Pellum_Drive.log");
  EXPECT_NE(log.find("[PL-IPC]"), std::string::npos);
  EXPECT_NE(log.find("Pellum Main App quit!"), std::string::npos);
}

TEST_F(DriveE2ETest, QuitsAtTheFourthIdleTickAfterTheLastRelease) {
  const std::string doc = tmp_ / "doc.txt";
  WriteFile(doc, "x");
  ASSERT_TRUE(startHost());
  ASSERT_TRUE(startDrive("0.05"));  // checks every 150 ms, ticks every 500 ms
  ASSERT_TRUE(host_.waitForEvent("frame", kEffect));
  send(2, QJsonObject{{"filePath", QString::fromStdString(doc)}, {"isRestore", true}});
  ASSERT_TRUE(waitForUnlock(doc, kEffect));
  const auto released = std::chrono::steady_clock::now();
  EXPECT_EQ(drive_.waitExit(kEffect), 0) << drive_.stderrText();
  EXPECT_GE(std::chrono::steady_clock::now() - released, 1500ms);
  EXPECT_NE(drive_.stderrText().find("Count down finished, quit"), std::string::npos) << drive_.stderrText();
}

// A new user's first run: nothing under the data folder yet. The helper
// makes its log folder (private to the user) and its first line is there.
TEST_F(DriveE2ETest, WritesItsLogFromTheFirstRunOnAFreshProfile) {
  const std::string home = tmp_ / "fresh-home";
  fs::create_directories(home);
  env_.erase("XDG_DATA_HOME");
  env_["HOME"] = home;
  ASSERT_TRUE(startDrive("1"));
  ASSERT_TRUE(drive_.waitForStderr("Can not create socket!", kEffect)) << drive_.stderrText();
  const std::string folder = home + "/.local/share/PellumMac/log/drive";
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0) << drive_.stderrText();
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string log = ReadFile(folder + "/Pellum_Drive.log");
  const std::string first = log.substr(0, log.find('\n'));
  ASSERT_FALSE(first.empty()) << drive_.stderrText();
  // The first line the helper wrote to stderr is the log's first line.
  const std::string err = drive_.stderrText();
  const std::string marker = " [PL";
  const size_t at = err.find(marker);
  ASSERT_NE(at, std::string::npos) << err;
  const size_t line_start = err.rfind('\n', at) == std::string::npos ? 0 : err.rfind('\n', at) + 1;
  EXPECT_EQ(first, err.substr(line_start, err.find('\n', at) - line_start));
  EXPECT_EQ(err.find("log_init: cannot"), std::string::npos) << err;
  drive_.stop();
}

// Requests keep coming while the helper is told to quit: the readers end
// before the objects their handlers use, and the helper exits with 0, round
// after round (PELLUM_QUIT_ROUNDS, default 20).
TEST_F(DriveE2ETest, ExitsCleanlyWhenToldToQuitWhileRequestsArrive) {
  const char* r = getenv("PELLUM_QUIT_ROUNDS");
  const int rounds = r && std::atoi(r) > 0 ? std::atoi(r) : 20;
  std::vector<std::string> docs;
  for (int i = 0; i < 4; ++i) {
    docs.push_back(tmp_ / ("doc" + std::to_string(i) + ".txt"));
    WriteFile(docs.back(), "x");
  }
  QJsonArray restore;
  for (auto& d : docs) restore.append(QString::fromStdString(d));
  ASSERT_TRUE(startHost());
  auto connects = [&] {
    size_t n = 0;
    for (auto& e : host_.events()) n += e.value("event").toString() == "connect";
    return n;
  };
  auto env = env_;
  env["PELLUM_DRIVE_TIME_SCALE"] = "1";
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    HelperProcess drive;
    const std::string err = tmp_ / ("drive-" + std::to_string(round) + ".stderr");
    ASSERT_TRUE(drive.start(build_ + "/bin/Pellum Drive", {}, env, err));
    const auto end = std::chrono::steady_clock::now() + kEffect;
    while (connects() < size_t(round + 1) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(20ms);
    ASSERT_EQ(connects(), size_t(round + 1)) << drive.stderrText();
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
      for (int i = 0; flooding; ++i) {
        send(2, QJsonObject{{"filePath", QString::fromStdString(docs[i % docs.size()])}, {"isRestore", true}});
        send(3, QJsonObject{{"filePathArray", restore}});
      }
    });
    const bool handled = drive.waitForStderr("Handle restore", kEffect);
    kill(drive.pid(), SIGTERM);
    const int rc = drive.waitExit(kEffect);
    flooding = false;
    flood.join();
    ASSERT_TRUE(handled) << drive.stderrText();
    ASSERT_EQ(rc, 0) << drive.stderrText();
  }
}

}  // namespace
}  // namespace pellum::test
