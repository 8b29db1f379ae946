/*
 * Tests of the log writer and its secret masking. Each test builds a RecordingSinks with a
 * threshold level, which collects the lines handed to the host callback, and captures standard
 * output through gtest, so every line can be checked on both paths. Lines are matched against two
 * patterns: the engine's own form, which carries the file base name and function, and the WebRTC
 * form, used when the function is printWebRTCLog. The tests cover format, level filtering, a null
 * format, cutting long lines, reentry from the host callback, one-at-a-time handover across
 * threads, and masking.
 */
#include "kivo_log.h"
#include "kivo_log_redactor.h"
#include "recording_sinks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <random>
#include <regex>
#include <string>
#include <thread>

using namespace kivo;
using kivo::testsupport::RecordingSinks;

namespace {

// Engine lines: a millisecond timestamp, the level name padded to five characters, two numbers in
// brackets, then [KIVO], the file base name and the function. Groups are 1 level, 2 base name (no
// spaces), 3 function and 4 message. Since . in this grammar stops at a line break, a match proves
// the line ends in exactly one newline.
const std::regex kKivoLine(
    R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} (TRACE|DEBUG|INFO |WARN |ERROR|OFF|UNKNOWN) \[ \d+:\d+\]: \[KIVO\] \[([^ ]*) ([^\]]*)\] (.*)\n$)");
// WebRTC lines have the same prefix but no file or function; group 2 is the message.
const std::regex kWebRtcLine(
    R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} (TRACE|DEBUG|INFO |WARN |ERROR|OFF|UNKNOWN) \[ \d+:\d+\]: \[WebRTC\] (.*)\n$)");

TEST(KivoLog, LineFormatsAndStandardOutput) {
  RecordingSinks sinks(KIVO_TRACE);
  testing::internal::CaptureStdout();
  // The path mixes both separators, and the base name taken is what follows the last of them:
  // kivo_channel_mgr.
  KivoWriteLog("/a/b\\c/kivo_channel_mgr", 12, "joinChannel", nullptr, KIVO_INFO, "value %d", 7);
  // A line from printWebRTCLog takes the WebRTC form. The message's own trailing newline is not
  // doubled, so group 2 reads abc, and an empty message still makes a line.
  KivoWriteLog("x", 1, "printWebRTCLog", nullptr, KIVO_WARN, "%s", "abc\n");
  KivoWriteLog("x", 1, "printWebRTCLog", nullptr, KIVO_WARN, "%s", "");
  const std::string out = testing::internal::GetCapturedStdout();
  const auto lines = sinks.lines();
  ASSERT_EQ(lines.size(), 3u);

  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, kKivoLine)) << lines[0];
  EXPECT_EQ(m[1], "INFO ");
  EXPECT_EQ(m[2], "kivo_channel_mgr");
  EXPECT_EQ(m[3], "joinChannel");
  EXPECT_EQ(m[4], "value 7");
  ASSERT_TRUE(std::regex_match(lines[1], m, kWebRtcLine)) << lines[1];
  EXPECT_EQ(m[1], "WARN ");
  EXPECT_EQ(m[2], "abc");
  ASSERT_TRUE(std::regex_match(lines[2], m, kWebRtcLine)) << lines[2];
  EXPECT_EQ(m[2], "");
  // Standard output gets every line followed by one empty line.
  EXPECT_EQ(out, lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");
}

// The base name starts after the last slash or backslash, whichever comes later. A path ending in
// a separator gives an empty name, which the pattern's [^ ]* still accepts.
TEST(KivoLog, FileBaseNames) {
  RecordingSinks sinks(KIVO_TRACE);
  struct Case {
    const char* path;
    const char* base;
  } cases[] = {
      {"KivoSDK/src/kivo_ping", "kivo_ping"},
      {"C:\\src\\a/b\\looper", "looper"},
      {"a\\b/c/d", "d"},
      {"plain", "plain"},
      {"trailing/", ""},
  };
  for (const auto& c : cases) {
    sinks.clear();
    KivoWriteLog(c.path, 1, "fn", nullptr, KIVO_INFO, "x");
    const auto lines = sinks.lines();
    ASSERT_EQ(lines.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, kKivoLine)) << lines[0];
    EXPECT_EQ(m[2], c.base) << c.path;
  }
}

// Each case pairs a threshold with a level, and a line is written only when the level reaches the
// threshold. OFF as the threshold stops even ERROR but lets an OFF-level line through. A level
// with no name above INFO is written as UNKNOWN, and a negative level is dropped.
TEST(KivoLog, LevelTable) {
  struct Case {
    int32_t threshold;
    int32_t level;
    bool written;
    const char* name;
  } cases[] = {
      {KIVO_OFF, KIVO_TRACE, false, ""},      {KIVO_OFF, KIVO_ERROR, false, ""},
      {KIVO_OFF, KIVO_OFF, true, "OFF"},      {KIVO_TRACE, KIVO_TRACE, true, "TRACE"},
      {KIVO_INFO, KIVO_DEBUG, false, ""},     {KIVO_INFO, KIVO_INFO, true, "INFO "},
      {KIVO_INFO, 25000, true, "UNKNOWN"},    {KIVO_INFO, KIVO_WARN, true, "WARN "},
      {KIVO_DEBUG, KIVO_DEBUG, true, "DEBUG"}, {KIVO_INFO, KIVO_ERROR, true, "ERROR"},
      {KIVO_INFO, -5, false, ""},
  };
  for (const auto& c : cases) {
    RecordingSinks sinks(c.threshold);
    testing::internal::CaptureStdout();
    KivoWriteLog("f", 1, "fn", nullptr, c.level, "m");
    const std::string out = testing::internal::GetCapturedStdout();
    const auto lines = sinks.lines();
    ASSERT_EQ(lines.size(), c.written ? 1u : 0u) << c.threshold << " " << c.level;
    EXPECT_EQ(out.empty(), !c.written);
    if (c.written) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(lines[0], m, kKivoLine));
      EXPECT_EQ(m[1], c.name);
    }
  }
}

TEST(KivoLog, AbsentFormatAndHandOverSwitch) {
  RecordingSinks sinks(KIVO_TRACE);
  // A null format writes nothing and does not crash.
  KivoWriteLog("f", 1, "fn", nullptr, KIVO_ERROR, nullptr);
  EXPECT_TRUE(sinks.lines().empty());
  // With the handover switched off, the line still reaches standard output, but the host sink sees
  // nothing.
  KivoSetLogCallback(false);
  testing::internal::CaptureStdout();
  KivoWriteLog("f", 1, "fn", nullptr, KIVO_ERROR, "only stdout");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("only stdout"), std::string::npos);
  EXPECT_TRUE(sinks.lines().empty());
}

TEST(KivoLog, LongMessageIsCutAndLineStaysBounded) {
  RecordingSinks sinks(KIVO_TRACE);
  const std::string big(9000, 'x');
  testing::internal::CaptureStdout();
  // A 9000-character message does not fit. Both forms are cut to exactly kKivoLogBufferSize - 1
  // characters and still end in the newline.
  KivoWriteLog("f", 1, "fn", nullptr, KIVO_INFO, "%s", big.c_str());
  KivoWriteLog("f", 1, "printWebRTCLog", nullptr, KIVO_INFO, "%s", big.c_str());
  testing::internal::GetCapturedStdout();
  const auto lines = sinks.lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& l : lines) {
    EXPECT_EQ(l.size(), kKivoLogBufferSize - 1);
    EXPECT_EQ(l.back(), '\n');
  }
  // A message that fits by itself is kept whole.
  sinks.clear();
  KivoWriteLog("f", 1, "fn", nullptr, KIVO_INFO, "%s", std::string(8000, 'y').c_str());
  ASSERT_EQ(sinks.lines().size(), 1u);
  EXPECT_NE(sinks.lines()[0].find(std::string(8000, 'y') + "\n"), std::string::npos);
}

TEST(KivoLog, HostLoggingFromItsCallbackReentersWithoutBlocking) {
  RecordingSinks sinks(KIVO_TRACE);
  std::atomic<int> nested{0};
  // Only the outer line makes the host log again, so exactly one nested call happens, and it must
  // not block on the writer's lock.
  sinks.onLine = [&](const std::string& line) {
    if (line.find("outer") != std::string::npos) {
      ++nested;
      KivoWriteLog("f", 1, "host", nullptr, KIVO_INFO, "inner from host");
    }
  };
  testing::internal::CaptureStdout();
  KivoWriteLog("f", 1, "fn", nullptr, KIVO_INFO, "outer");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(nested.load(), 1);
  EXPECT_NE(out.find("inner from host"), std::string::npos);
  // The nested line is not handed over again, so a host that logs every line cannot recurse.
  EXPECT_EQ(sinks.linesWith("inner from host").size(), 0u);
}

// Thread a stays inside the host callback with the first line until release is set. Thread b's
// write must wait for it, so lines reach the host one at a time and in order.
TEST(KivoLog, OtherThreadsWaitWhileHostHoldsALine) {
  RecordingSinks sinks(KIVO_TRACE);
  std::mutex m;
  std::condition_variable cv;
  bool inHost = false, release = false;
  sinks.onLine = [&](const std::string& line) {
    if (line.find("first") == std::string::npos) return;
    std::unique_lock<std::mutex> lock(m);
    inHost = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  };
  testing::internal::CaptureStdout();
  std::thread a([] { KivoWriteLog("f", 1, "fn", nullptr, KIVO_INFO, "first"); });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return inHost; });
  }
  std::atomic<bool> secondDone{false};
  std::thread b([&] {
    KivoWriteLog("f", 1, "fn", nullptr, KIVO_INFO, "second");
    secondDone = true;
  });
  // If b were not held back, its write would finish well within these 50 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(secondDone.load());
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  a.join();
  b.join();
  testing::internal::GetCapturedStdout();
  const auto lines = sinks.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("first"), std::string::npos);
  EXPECT_NE(lines[1].find("second"), std::string::npos);
}

// Each case hides a secret in JSON, SDP or candidate text, quoted or bare, as the value after a
// known key. The secret must be gone from the masked copy, from standard output and from the
// host's line, and the length must stay the same.
TEST(KivoLog, SecretsAreMasked) {
  struct Case {
    std::string in;
    std::string secret;
  } cases[] = {
      {R"({ "turnServers" : [ { "address" : "turn:1.2.3.4", "username" : "u-secret", "password" : "p-secret" } ] })",
       "p-secret"},
      {R"({ "username" : "u-secret" })", "u-secret"},
      {R"("sdp" : "v=0\r\na=ice-ufrag:UFRAGX\r\na=ice-pwd:PWDSECRET\r\n")", "PWDSECRET"},
      {"a=fingerprint:sha-256 AB:CD:EF:01\r\na=setup:actpass", "AB:CD:EF:01"},
      {R"({"accessToken":"tok-123","x":"keep"})", "tok-123"},
      {R"({"password": 98765431, "x": 1})", "98765431"},
      {"candidate:1 1 udp 2122260223 10.0.0.1 5000 typ host generation 0 ufrag UFRAGX", "UFRAGX"},
  };
  RecordingSinks sinks(KIVO_TRACE);
  for (const auto& c : cases) {
    const std::string red = KivoRedactedCopy(c.in);
    EXPECT_EQ(red.find(c.secret), std::string::npos) << red;
    EXPECT_EQ(red.size(), c.in.size());
    sinks.clear();
    testing::internal::CaptureStdout();
    KivoWriteLog("f", 1, "fn", nullptr, KIVO_INFO, "%s", c.in.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find(c.secret), std::string::npos) << out;
    ASSERT_EQ(sinks.lines().size(), 1u);
    EXPECT_EQ(sinks.lines()[0].find(c.secret), std::string::npos);
  }
  // Masking stops at the secret's value: a neighbouring value and a setup attribute stay readable.
  EXPECT_NE(KivoRedactedCopy(R"({"accessToken":"tok","x":"keep"})").find("keep"), std::string::npos);
  EXPECT_NE(KivoRedactedCopy("a=setup:actpass").find("actpass"), std::string::npos);
}

// Builds 5000 random texts of up to 199 characters from fragments of the masked keys mixed with
// random bytes. Masking in place must keep the size and may only turn characters into '*'. The
// fixed seed makes a failure repeatable.
TEST(KivoLog, RedactorSurvivesArbitraryText) {
  std::mt19937 rng(99);
  const std::string alphabet = "\"\\:{}[], \r\nabpwdfingerprinturesokenPWD=-0123456789";
  for (int i = 0; i < 5000; ++i) {
    std::string text(rng() % 200, ' ');
    for (auto& c : text) c = rng() % 4 == 0 ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
    std::string copy = text;
    KivoRedactSecrets(copy.data(), copy.size());
    ASSERT_EQ(copy.size(), text.size());
    for (size_t k = 0; k < text.size(); ++k)
      if (copy[k] != text[k]) ASSERT_EQ(copy[k], '*');
  }
}

}  // namespace
