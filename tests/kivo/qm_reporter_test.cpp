/*
 * Tests the performance and TURN-probe records that KivoQmReporter builds, and the process metrics
 * that feed them. MakePerfRecord maps a KivoRtcStats into a record of string values with a fixed
 * key set, and adds cpu and mem only when the injectable probes succeed. BuildPerfReport and
 * BuildPingReport send their records through the analytics sink that RecordingSinks captures. The
 * channel, business and user ids stay empty until setIds is called. The metrics tests read the
 * live process and a fake power-supply directory tree.
 */
#include "kivo_process_metrics.h"
#include "kivo_qm_reporter.h"
#include "recording_sinks.h"
#include "signaling_recorder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

using namespace kivo;
using namespace kivo::testsupport;
namespace fs = std::filesystem;

namespace {

// Keys found in every perf record even when the cpu and memory probes fail. They are matched
// exactly as written.
const std::set<std::string> kPerfKeys = {
    "vfri",  "vfro",  "vfrd",  "vfrs",  "vfrr",   "vnr",     "vns",      "vaem", "vdm",   "vmdm",  "veup",
    "vjbm",  "vrtt",  "vcslr", "vcrlr", "width",  "hight",   "artt",     "acslr", "acrlr", "acsbr", "acrbr",
    "albp",  "alap",  "alou",  "amwt",  "clca",   "clcp",    "clnt",     "cltt", "crca",  "crcp",  "ccrb",
    "ccsb",  "crtt",  "baeb",  "barb",  "basb",   "brb",     "bteb",     "btb",  "channleId", "bizId", "user_id",
    "caFps", "preFps", "pvms", "currentTime", "facebt", "shenc", "mirror", "hwenc", "fcam", "preP", "gesRecog",
    "mtp",   "bat",   "sdkVersion"};

std::set<std::string> Keys(const KivoQmRecord& r) {
  std::set<std::string> k;
  for (const auto& kv : r) k.insert(kv.first);
  return k;
}

TEST(KivoQmReporter, PerformanceRecord) {
  KivoQmReporter reporter;
  KivoRtcStats s;
  s.videoFrameRateSent = 25;
  s.frameWidthSent = 640;
  s.frameHeightSent = 360;
  s.videoRtt = 10001;
  s.audioRtt = 10000;
  s.videoCurrentSentLossRate = -1;
  s.localAddress = "127.0.0.1";
  s.localTransport = "udp";
  s.videoFrameProcessedTimeMs = 65535;
  s.faceBeauty = true;
  // Before any join the identities are empty.
  KivoQmRecord r = reporter.MakePerfRecord(s);
  std::set<std::string> want = kPerfKeys;
  want.insert("cpu");
  want.insert("mem");
  EXPECT_EQ(Keys(r), want);  // both machine figures are available on Linux
  EXPECT_EQ(r["channleId"], "");
  EXPECT_EQ(r["bizId"], "");
  EXPECT_EQ(r["user_id"], "");
  EXPECT_EQ(r["mtp"], "perf");
  EXPECT_EQ(r["vfrs"], "25");
  EXPECT_EQ(r["hight"], "360");
  // A video RTT of 10001 is reported as 0 while an audio RTT of 10000 passes, so RTTs above 10000
  // read as 0. crtt, left unset, is 0.
  EXPECT_EQ(r["vrtt"], "0");
  EXPECT_EQ(r["artt"], "10000");
  // A loss rate of -1 is written as its unsigned 32-bit value.
  EXPECT_EQ(r["vcslr"], "4294967295");
  EXPECT_EQ(r["crtt"], "0");
  EXPECT_EQ(r["pvms"], "65535");
  EXPECT_EQ(r["facebt"], "1");
  EXPECT_EQ(r["shenc"], "2");
  EXPECT_EQ(r["sdkVersion"], "1.1.1");
  EXPECT_NE(r["cpu"].find('.'), std::string::npos);
  // The cpu figure always has exactly six digits after the decimal point.
  EXPECT_EQ(r["cpu"].size() - r["cpu"].find('.') - 1, 6u);
  EXPECT_GT(std::stod(r["mem"]), 1.0);
  EXPECT_GE(std::stoi(r["bat"]), -1);

  reporter.setIds("biz", "ch-1", "u1");
  // With all three probes failing, cpu and mem are dropped and bat is -1.
  reporter.cpuProbe = [](float&) { return false; };
  reporter.memoryProbe = [](double&) { return false; };
  reporter.batteryProbe = [] { return -1; };
  r = reporter.MakePerfRecord(s);
  EXPECT_EQ(Keys(r), kPerfKeys);
  EXPECT_EQ(r["channleId"], "ch-1");
  EXPECT_EQ(r["bizId"], "biz");
  EXPECT_EQ(r["user_id"], "u1");
  EXPECT_EQ(r["bat"], "-1");

  RecordingSinks sinks(0);
  // Exactly one record is sent, and its JSON member count equals the fixed key set, so nothing is
  // added on the way out.
  reporter.BuildPerfReport(s);
  ASSERT_EQ(sinks.qmCalls().size(), 1u);
  const Json::Value v = ParseJson(sinks.qmCalls()[0].arg);
  EXPECT_EQ(v["mtp"].asString(), "perf");
  EXPECT_EQ(v.size(), kPerfKeys.size());
}

TEST(KivoQmReporter, PingRecordOfADeadHostAndOfAnEmptyPass) {
  KivoQmReporter reporter;
  reporter.setIds("biz", "ch-1", "u1");
  RecordingSinks sinks(0);
  KivoPingRequest empty;
  empty.kind = 1;
  // A pass with no targets sends no record at all.
  reporter.BuildPingReport(empty);
  EXPECT_TRUE(sinks.qmCalls().empty());

  KivoPingRequest dead;
  dead.kind = 2;
  // A target with RTTs of -1 and loss 100, which never answered, still produces a record.
  dead.targets.push_back({"127.0.0.1", "3478", "TURNSPEED", 0, -1, -1, -1, 100});
  reporter.BuildPingReport(dead);
  ASSERT_EQ(sinks.qmCalls().size(), 1u);
  const Json::Value rec = ParseJson(sinks.qmCalls()[0].arg);
  EXPECT_EQ(rec["mtp"].asString(), "ts");
  EXPECT_EQ(rec["channelId"].asString(), "ch-1");
  EXPECT_EQ(rec["bizId"].asString(), "biz");
  EXPECT_EQ(rec["user_id"].asString(), "u1");
  EXPECT_EQ(rec["currentTime"].asString(), rec["current_time"].asString());
  EXPECT_EQ(rec["sdkVersion"].asString(), "1.1.1");
  // The eight members are mtp, channelId, bizId, user_id, currentTime, current_time, sdkVersion
  // and turnSpeed. The id key here is channelId, unlike channleId in the perf record.
  EXPECT_EQ(rec.size(), 8u);
  // turnSpeed is itself JSON in the styled form, with a trailing newline, three-space indent and "
  // : " separators. Its reason field is the request's kind, 2 here.
  const std::string styled = rec["turnSpeed"].asString();
  EXPECT_EQ(styled.back(), '\n');
  EXPECT_NE(styled.find("\n   \"avgRtt\" : -1"), std::string::npos);
  const Json::Value ts = ParseJson(styled);
  EXPECT_EQ(ts, ParseJson(R"({"ip":"127.0.0.1","port":"3478","avgRtt":-1,"maxRtt":-1,"minRtt":-1,"loss":100,"reason":2})"));
}

TEST(KivoProcessMetrics, CpuAndMemory) {
  float cpu = -1;
  ASSERT_TRUE(GetProcessCpuUsage(cpu));
  EXPECT_GE(cpu, 0.f);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto wallStart = std::chrono::steady_clock::now();
  ASSERT_TRUE(GetProcessCpuUsage(cpu));
  EXPECT_LT(cpu, 60.f);  // a sleeping process is near 0
  // 200 ms of the process's own CPU time (a loaded machine stretches the wall time that takes):
  // the reading is at least that CPU time, less a few 10-ms clock ticks, over the wall time.
  const auto processCpu = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  const double cpuStart = processCpu();
  // volatile keeps the compiler from removing the busy loop that burns CPU time.
  volatile unsigned long spin = 0;
  while (processCpu() - cpuStart < 0.2) spin = spin + 1;
  const double spent = processCpu() - cpuStart;
  ASSERT_TRUE(GetProcessCpuUsage(cpu));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  // Example: 0.2 s of CPU over 0.25 s of wall time gives a floor of (0.2 - 0.03) / 0.25 * 100 = 68
  // percent.
  EXPECT_GE(cpu, (spent - 0.03) / wall * 100.0) << spent << " s of CPU over " << wall << " s";
  double mib = 0;
  ASSERT_TRUE(GetProcessResidentMiB(mib));
  EXPECT_GT(mib, 1.0);
  EXPECT_LT(mib, 4096.0);
}

TEST(KivoProcessMetrics, BatteryTable) {
  struct Supply {
    std::string name;
    std::map<std::string, std::string> files;
  };
  // Expected levels: a capacity file is used as it stands. Otherwise the level is now over full as
  // a truncated percent, so 875/1000 gives 87 and 50/200 gives 25. A full of 0, a battery with no
  // figures, or no Battery supply gives -1. With several batteries, BAT0 wins over BAT1 even
  // though BAT1 was created first.
  struct Case {
    const char* name;
    std::vector<Supply> supplies;
    int32_t level;
  } cases[] = {
      {"none", {}, -1},
      {"mains only", {{"AC", {{"type", "Mains"}, {"online", "1"}}}}, -1},
      {"capacity", {{"AC", {{"type", "Mains"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "87"}}}}, 87},
      {"charge", {{"BAT0", {{"type", "Battery"}, {"charge_now", "875"}, {"charge_full", "1000"}}}}, 87},
      {"energy", {{"BAT1", {{"type", "Battery"}, {"energy_now", "50"}, {"energy_full", "200"}}}}, 25},
      {"zero maximum", {{"BAT0", {{"type", "Battery"}, {"charge_now", "5"}, {"charge_full", "0"}}}}, -1},
      {"no figures", {{"BAT0", {{"type", "Battery"}}}}, -1},
      {"first by name", {{"BAT1", {{"type", "Battery"}, {"capacity", "10"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "90"}}}}, 90},
  };
  // The directory name includes the process id, and each case rebuilds it from empty so no case
  // sees another's files.
  const fs::path root = fs::temp_directory_path() / ("kivo-power-" + std::to_string(getpid()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& s : c.supplies) {
      fs::create_directories(root / s.name);
      for (const auto& f : s.files) std::ofstream(root / s.name / f.first) << f.second << "\n";
    }
    EXPECT_EQ(GetBatteryLevel(root.string()), c.level);
  }
  fs::remove_all(root);
  // A root that does not exist also gives -1.
  EXPECT_EQ(GetBatteryLevel("/nonexistent/power"), -1);
}

}  // namespace
