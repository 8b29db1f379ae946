/*
 * Checks how analytics records reach the host's analytics sink and how the optional analytics
 * libraries get loaded. KivoSendQmData turns a key/value record into single-line JSON that
 * RecordingSinks captures, with a fixed module and monitor point. The loader tests set options
 * with KivoSetQmFrameworkOptions before calling KivoLoadQmFrameworks, then read the log lines it
 * writes.
 */
#include "kivo_qm_bridge.h"
#include "recording_sinks.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace kivo;
using kivo::testsupport::RecordingSinks;

namespace {

// A text that is not valid JSON fails the current test and prints the reader's errors.
Json::Value Parse(const std::string& text) {
  Json::CharReaderBuilder b;
  Json::Value v;
  std::string errs;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errs)) << errs;
  return v;
}

TEST(KivoQmBridge, RecordsReachTheHostAsCompactJson) {
  // Sent while no host is there: dropped, never handed over later.
  KivoSendQmData({{"mtp", "perf"}});
  // Only the records sent after the sinks exist are captured, so the count below is 2, and the
  // empty record arrives as {}.
  RecordingSinks sinks(0);
  KivoSendQmData({});
  KivoSendQmData({{"mtp", "api"}, {"prm", "KivoManager joinChannel \"x\""}, {"time", "1700000000000"}});
  const auto calls = sinks.qmCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].module, "RIDeravEvov_VCSimpleSession");
  EXPECT_EQ(calls[0].monitorPoint, "KivoInfo");
  EXPECT_EQ(calls[0].arg, "{}");
  // No newlines and no ": " separators mean the record was written compactly, not in the styled
  // form.
  EXPECT_EQ(calls[1].arg.find('\n'), std::string::npos);
  EXPECT_EQ(calls[1].arg.find(": "), std::string::npos);
  const Json::Value v = Parse(calls[1].arg);
  ASSERT_TRUE(v.isObject());
  EXPECT_EQ(v.size(), 3u);
  EXPECT_TRUE(v["mtp"].isString());
  EXPECT_EQ(v["mtp"].asString(), "api");
  EXPECT_EQ(v["prm"].asString(), "KivoManager joinChannel \"x\"");
  EXPECT_TRUE(v["time"].isString());
}

TEST(KivoQmBridge, TextThatIsNotUtf8IsReplacedNotLost) {
  RecordingSinks sinks(0);
  KivoSendQmData({{"prm", std::string("ok\xff\xfe-\xc3\xa9")}});
  const auto calls = sinks.qmCalls();
  ASSERT_EQ(calls.size(), 1u);
  const Json::Value v = Parse(calls[0].arg);
  // Each of the two bytes that are not valid UTF-8 becomes its own replacement sequence, and the
  // valid two-byte sequence after the dash passes through unchanged.
  EXPECT_EQ(v["prm"].asString(), "ok\xef\xbf\xbd\xef\xbf\xbd-\xc3\xa9");
}


TEST(KivoQmBridge, LoaderIsOffByDefaultAndLoadsOnlyAfterTheFirst) {
  RecordingSinks sinks(0);
  EXPECT_FALSE(KivoGetQmFrameworkOptions().enabled);
  EXPECT_EQ(KivoLoadQmFrameworks(), 0);
  EXPECT_TRUE(sinks.linesWith("Bundle load framework path").empty());

  KivoQmFrameworkOptions o;
  o.enabled = true;
  o.first = "../lib/does-not-exist.so";
  o.second = "../lib/libkivo_qm_dummy.so";
  KivoSetQmFrameworkOptions(o);
  sinks.clear();
  // The first path fails, so loading stops there: one attempt logged, one error, nothing loaded.
  EXPECT_EQ(KivoLoadQmFrameworks(), 0);
  EXPECT_EQ(sinks.linesWith("Bundle load framework path").size(), 1u);  // the second is not tried
  EXPECT_EQ(sinks.linesWith("Bundle load framework error").size(), 1u);

  o.first = "../lib/libkivo_qm_dummy.so";
  o.second = "../lib/also-missing.so";
  KivoSetQmFrameworkOptions(o);
  sinks.clear();
  // When the first library loads, the second is still tried and its failure is logged, so one
  // success and one error give a count of 1.
  EXPECT_EQ(KivoLoadQmFrameworks(), 1);
  EXPECT_EQ(sinks.linesWith("Bundle load framework success.").size(), 1u);
  EXPECT_EQ(sinks.linesWith("Bundle load framework error").size(), 1u);
  // Puts back the default options so that later tests find the loader off.
  KivoSetQmFrameworkOptions(KivoQmFrameworkOptions{});
}

TEST(KivoQmBridge, LibraryWritableByOthersIsRefused) {
  RecordingSinks sinks(0);
  const char* build = std::getenv("PELLUM_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  const std::string src = std::string(build) + "/lib/libkivo_qm_dummy.so";
  const std::string dst = std::string(build) + "/lib/kivo_qm_world_writable.so";
  {
    std::ifstream in(src, std::ios::binary);
    std::ofstream out(dst, std::ios::binary);
    out << in.rdbuf();
  }
  // Mode 0666 gives others write permission, so the load below is refused and the reason is logged
  // once.
  chmod(dst.c_str(), 0666);
  EXPECT_FALSE(bundleLoadDylibWithPath("../lib/kivo_qm_world_writable.so"));
  EXPECT_EQ(sinks.linesWith("writable by others").size(), 1u);
  std::remove(dst.c_str());
}

}  // namespace
