/*
 * Drives the log handler do_log through blog, with a DailyLogStream on a temp file as its target,
 * then reads the file back line by line. Each test starts with a fresh stream, a reset repeat
 * filter and a default handler that copies every formatted message into DefaultCapture. TearDown
 * unhooks do_log, the default handler and the hooks before closing the file. The cases cover the
 * repeat filter, line splitting and level tags, the monitoring record after error lines, UI-thread
 * triggers, secret masking, and whole lines under concurrency and during a close.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <util/base.h>

#include "DailyLogStream.h"
#include "base/message_loop.h"
#include "log-handler.h"
#include "support/test_loop.h"

namespace {

// A missing file yields an empty vector. A last line without a newline is still returned.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The text after "HH:MM:SS.mmm:"; empty when the prefix is malformed.
std::string Body(const std::string& line) {
  // Every written line should start with a millisecond clock stamp; stripping it lets tests
  // compare the level tag and text exactly.
  static const std::regex prefix(R"(^\d\d:\d\d:\d\d\.\d{3}:)");
  std::smatch m;
  // On a malformed line a marked copy comes back, so it never equals an expected body and shows up
  // whole in the failure message.
  if (!std::regex_search(line, m, prefix)) return "<bad prefix: " + line + ">";
  return line.substr(static_cast<size_t>(m.length(0)));
}

struct DefaultCapture {
  std::mutex m;
  std::vector<std::pair<int, std::string>> messages;
};

void CaptureDefault(int level, const char* format, va_list args, void* param) {
  auto* capture = static_cast<DefaultCapture*>(param);
  // vsnprintf cuts text past 4095 bytes. The append is done under the mutex because several test
  // threads log at once.
  char text[4096];
  vsnprintf(text, sizeof(text), format, args);
  std::lock_guard<std::mutex> lock(capture->m);
  capture->messages.emplace_back(level, text);
}

// Installs do_log on a temporary file for one test.
class LogHandlerTest : public ::testing::Test {
 protected:
  // The default handler and a reset filter are in place before do_log is installed, so the very
  // first line sees both.
  void SetUp() override {
    char tmpl[] = "/tmp/sorvi-log-XXXXXX";
    int fd = mkstemp(tmpl);
    close(fd);
    path_ = tmpl;
    ASSERT_TRUE(stream_.Open(path_));
    SetDefaultLogHandler(CaptureDefault, &capture_);
    ResetLogHandlerStateForTesting();
    base_set_log_handler(do_log, &stream_);
  }
  void TearDown() override {
    // do_log is removed first, so no line reaches the stream or the capture while they are being
    // torn down.
    base_set_log_handler(nullptr, nullptr);
    SetDefaultLogHandler(nullptr, nullptr);
    SetLogHandlerHooks(LogHandlerHooks());
    stream_.Close();
    unlink(path_.c_str());
  }
  std::vector<std::string> Bodies() {
    std::vector<std::string> out;
    for (const auto& l : ReadLines(path_)) out.push_back(Body(l));
    return out;
  }

  std::string path_;
  DailyLogStream stream_;
  DefaultCapture capture_;
};

// One call site, so every call shares the format's address.
void SameSite(int level, int n) { blog(level, "repeated message %d", n); }

TEST_F(LogHandlerTest, RepeatsAreCutAfterThirtyAndSummarised) {
  struct Case { int repeats; int copies; const char* summary; };
  // The loop makes repeats+1 calls. For 34 repeats that is 35 calls: 31 copies are written (the
  // first plus thirty repeats) and the summary counts the other 4. For 30 repeats all 31 are
  // written with no summary; 31 repeats gives 31 copies and "1 more".
  const Case cases[] = {{34, 31, "Last log entry repeated for 4 more lines"}, {30, 31, nullptr}, {31, 31, "Last log entry repeated for 1 more lines"}};
  for (const Case& c : cases) {
    ResetLogHandlerStateForTesting();
    // Truncating through the stream's descriptor empties the file between cases while the stream
    // stays open.
    ASSERT_EQ(0, ftruncate(stream_.fd(), 0));
    for (int i = 0; i <= c.repeats; ++i) SameSite(LOG_WARNING, 1);
    blog(LOG_INFO, "another line");
    auto bodies = Bodies();
    int copies = 0;
    for (const auto& b : bodies) copies += b == "warning:repeated message 1";
    EXPECT_EQ(c.copies, copies) << c.repeats;
    ASSERT_FALSE(bodies.empty());
    EXPECT_EQ("info:another line", bodies.back());
    if (c.summary) {
      ASSERT_GE(bodies.size(), 2u);
      // The summary is written just before the next different line, with a leading space and no
      // level tag.
      EXPECT_EQ(std::string(" ") + c.summary, bodies[bodies.size() - 2]) << c.repeats;
    } else {
      // Without a summary, the copies plus the closing info line make up the whole file.
      EXPECT_EQ(static_cast<size_t>(c.copies + 1), bodies.size());
    }
  }
}

TEST_F(LogHandlerTest, NearlyEqualTextsFromOneFormatAreRepeatsOthersAreNot) {
  SameSite(LOG_INFO, 1);
  SameSite(LOG_INFO, 2);  // checksum differs by 1: a repeat, still written
  blog(LOG_INFO, "repeated message %d", 1);  // another call site: never a repeat
  auto bodies = Bodies();
  ASSERT_EQ(3u, bodies.size());
  // The second call counts as a repeat but is still written, because cutting only starts after
  // thirty.
  EXPECT_EQ("info:repeated message 2", bodies[1]);
}

TEST_F(LogHandlerTest, LevelsLinesAndDebug) {
  blog(LOG_DEBUG, "debug never written");
  // Each line break starts a new line and the \r is dropped. The trailing \n still yields an empty
  // "info:" line, so this call writes three lines.
  blog(LOG_INFO, "a\r\nb\n");
  blog(LOG_ERROR, "bad thing");
  // A level that is not one of the named ones is tagged "default".
  blog(150, "odd level");
  // An empty message still writes a line with just the tag.
  blog(LOG_WARNING, "%s", "");
  auto bodies = Bodies();
  const std::vector<std::string> expected = {"info:a", "info:b", "info:", "error:bad thing", "default:odd level",
                                             "warning:"};
  EXPECT_EQ(expected, bodies);
  std::lock_guard<std::mutex> lock(capture_.m);
  ASSERT_EQ(5u, capture_.messages.size());  // the default handler gets everything, debug too
  EXPECT_EQ(LOG_DEBUG, capture_.messages[0].first);
  EXPECT_EQ("debug never written", capture_.messages[0].second);
}

TEST_F(LogHandlerTest, ErrorLinesGetAMonitoringRecordWhileTheMainWindowExists) {
  std::atomic<bool> window{false};
  LogHandlerHooks hooks;
  // The hook is asked on each error line, so flipping the flag changes which lines get a record.
  hooks.main_window_exists = [&] { return window.load(); };
  SetLogHandlerHooks(hooks);
  blog(LOG_ERROR, "before the window");
  window = true;
  blog(LOG_ERROR, "first line\nsecond line");
  blog(50, "very bad");
  blog(LOG_WARNING, "just a warning");
  auto bodies = Bodies();
  // A multi-line error gets one record after all its lines, and errMsg holds only the first line.
  // Level 50 is tagged "default" but is still followed by a record.
  const std::vector<std::string> expected = {
      "error:before the window",
      "error:first line",
      "error:second line",
      R"(warning:{"success":false,"errMsg":"first line","errCode":100,"method":"sorvi.default.error"})",
      "default:very bad",
      R"(warning:{"success":false,"errMsg":"very bad","errCode":100,"method":"sorvi.default.error"})",
      "warning:just a warning",
  };
  EXPECT_EQ(expected, bodies);
}

// Under concurrent logging the record still follows its own error line.
TEST_F(LogHandlerTest, RecordsFollowTheirErrorLinesUnderConcurrency) {
  LogHandlerHooks hooks;
  hooks.main_window_exists = [] { return true; };
  SetLogHandlerHooks(hooks);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) {
        // Odd i logs an error, so each thread writes 50 errors, each followed by its own record.
        if (i % 2)
          blog(LOG_ERROR, "error %d of thread %d %s", i, t, std::string(100 + (i % 50) * 20, 'e').c_str());
        else
          blog(LOG_INFO, "info %d of thread %d %s", i, t, std::string(100 + (i % 50) * 20, 'i').c_str());
      }
    });
  }
  for (auto& th : threads) th.join();
  auto bodies = Bodies();
  int errors = 0;
  for (size_t i = 0; i < bodies.size(); ++i) {
    if (bodies[i].rfind("error:", 0) != 0) continue;
    ++errors;
    ASSERT_LT(i + 1, bodies.size());
    // The line right after each error must be its record, with errMsg equal to the error text
    // after "error:".
    EXPECT_EQ(0u, bodies[i + 1].find("warning:{\"success\":false,\"errMsg\":\"" + bodies[i].substr(6) +
                                       "\",\"errCode\":100,"))
        << bodies[i] << "\n" << bodies[i + 1];
  }
  // 4 threads times 50 odd indices gives 200.
  EXPECT_EQ(200, errors);
}

TEST_F(LogHandlerTest, WarningTriggersRunOnTheUIThreadAndLinkMicOnlyOnce) {
  // The triggers are posted to the UI message loop, so one must exist before logging.
  base::InitUIMessageLoop();
  int desync = 0, delay = 0;
  LogHandlerHooks hooks;
  hooks.audio_desync = [&] { ++desync; };
  hooks.linkmic_max_delay = [&] { ++delay; };
  SetLogHandlerHooks(hooks);
  // Logged from another thread. The second line shows the phrase can sit anywhere in a warning's
  // text.
  std::thread([] {
    blog(LOG_WARNING, "Max audio buffering reached!");
    blog(LOG_WARNING, "x Max audio buffering reached! again");
    blog(LOG_WARNING, "Link mic max delay! 1");
    blog(LOG_WARNING, "Link mic max delay! 2");
    blog(LOG_INFO, "Max audio buffering reached!");  // info: no trigger
  }).join();
  // After join the desync hook has not run yet: it waits on the UI loop, not on the logging
  // thread.
  EXPECT_EQ(0, desync);  // posted, not run inline
  // Once both counts are reached, the loop runs 20 ms more so a late extra post would still show.
  // Two link-mic warnings must give one call.
  ASSERT_TRUE(pellum::test::RunLoopUntil([&] { return desync == 2 && delay == 1; }));
  pellum::test::RunLoopFor(std::chrono::milliseconds(20));
  EXPECT_EQ(2, desync);
  EXPECT_EQ(1, delay);
}

TEST_F(LogHandlerTest, SecretsAreMaskedInTheFileAndForTheDefaultHandler) {
  // The expected mask keeps the scheme, host and app path, replaces the rest with ****, and drops
  // the auth query.
  blog(LOG_INFO, "push url: rtmp://live.example.com/app/sk_LIVE_12345?auth=abc");
  blog(LOG_INFO, "settings: {\"server\":\"rtmp://h/live\",\"key\":\"sk-9999\",\"password\":\"hunter2\"}");
  // Values after token= are hidden, while "keyframe interval" stays, so key matching does not
  // catch words that only start with "key".
  blog(LOG_INFO, "host token=tok-777 and keyframe interval=2");
  const std::string all = [&] {
    std::string s;
    for (const auto& b : Bodies()) s += b + "\n";
    return s;
  }();
  for (const char* secret : {"sk_LIVE_12345", "sk-9999", "hunter2", "tok-777", "auth=abc"})
    EXPECT_EQ(std::string::npos, all.find(secret)) << secret << "\n" << all;
  EXPECT_NE(std::string::npos, all.find("rtmp://live.example.com/app/****"));
  EXPECT_NE(std::string::npos, all.find("keyframe interval=2"));  // not a secret
  std::lock_guard<std::mutex> lock(capture_.m);
  // The default handler got the three lines, each masked.
  ASSERT_EQ(3u, capture_.messages.size());
  for (const auto& m : capture_.messages)
    for (const char* secret : {"sk_LIVE_12345", "sk-9999", "hunter2", "tok-777"})
      EXPECT_EQ(std::string::npos, m.second.find(secret)) << m.second;
}

// Lines of concurrent threads never interleave.
TEST_F(LogHandlerTest, ConcurrentLinesStayWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      // Lengths change with every line so the repeat filter drops none.
      for (int i = 0; i < 300; ++i)
        blog(LOG_INFO, "thread %d line %d %s", t, i, std::string(100 + (i % 50) * 20, 'a' + t).c_str());
    });
  }
  for (auto& th : threads) th.join();
  // Each line's filler must be one letter repeated to the end; a letter from another thread would
  // mean two writes mixed.
  static const std::regex whole(R"(^info:thread (\d) line \d+ ([a-d])\2+$)");
  auto bodies = Bodies();
  // 4 threads times 300 lines: the repeat filter drops none and none are lost.
  EXPECT_EQ(1200u, bodies.size());
  for (const auto& b : bodies) ASSERT_TRUE(std::regex_match(b, whole)) << b;
}

// Closing the stream while other threads still log (as the worker pools do
// when a run mode ends): each line is written whole or not at all, and
// nothing is written after the close.
TEST_F(LogHandlerTest, ClosingWhileOtherThreadsLogKeepsLinesWhole) {
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        blog(LOG_INFO, "closing %d line %d %s", t, i, std::string(60 + (i % 40) * 10, 'a' + t).c_str());
        ++written;
      }
    });
  }
  while (written < 300) std::this_thread::yield();
  // The close happens while three threads keep logging to the same stream.
  CloseDailyLogFile(stream_);
  EXPECT_FALSE(stream_.IsOpen());
  // The file's line count at close is the baseline: nothing may be added after it.
  const auto size_at_close = ReadLines(path_).size();
  // Another 300 lines are logged after the close, all of which must be dropped.
  const int target = written + 300;
  while (written < target) std::this_thread::yield();  // more lines go to a closed stream
  stop = true;
  for (auto& th : threads) th.join();
  const auto bodies = Bodies();
  // The file is unchanged since the close, so no line reached it afterwards.
  EXPECT_EQ(bodies.size(), size_at_close);
  // 300 blog calls had returned before the close, so at least that many lines are in the file.
  EXPECT_GE(bodies.size(), 300u);
  static const std::regex whole(R"(^info:closing (\d) line \d+ ([a-c])\2+$)");
  // Lines cut short by the close would break the pattern, so every line must be whole.
  for (const auto& b : bodies) ASSERT_TRUE(std::regex_match(b, whole)) << b;
}

}  // namespace
