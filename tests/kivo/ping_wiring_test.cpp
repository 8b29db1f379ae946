// The engine's three probers (0 speed test, 1 TURN probe at join, 2 TURN probe after a
// failure) against real reflectors, with their results routed as the engine routes them.
#include "kivo_ping.h"
#include "kivo_ping_result_router.h"
#include "recording_sinks.h"
#include "signaling_recorder.h"
#include "udp_reflector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace kivo;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

class Routing : public KivoPingHandler {
 public:
  explicit Routing(KivoPingResultRouter* router) : router_(router) {}
  void onPingResult(const KivoPingRequest& r) override {
    router_->route(r);
    ++done;
  }
  std::atomic<int> done{0};

 private:
  KivoPingResultRouter* router_;
};

bool WaitFor(const std::atomic<int>& n, int want) {
  for (int i = 0; i < 500 && n.load() < want; ++i) std::this_thread::sleep_for(5ms);
  return n.load() >= want;
}

KivoPingRequest Request(const std::string& port, const std::string& set, int32_t kind, const std::string& ip = "127.0.0.1") {
  KivoPingRequest r;
  r.targets.push_back({ip, port, set, 3});
  r.kind = kind;
  r.interval = 10;
  return r;
}

TEST(KivoPingWiring, ProbersReportWhereTheEngineReports) {
  UdpReflector reflector(UdpReflector::Mode::PlusOne);
  RecordingSinks sinks(60000);
  SignalingRecorder host;
  KivoSignalingChannelMgr signaling(&host);
  KivoMessageMgr message(&signaling);
  KivoQmReporter reporter;
  reporter.setIds("biz", "ch-1", "u1");
  KivoPingResultRouter router(&reporter, &message);
  Routing handler(&router);
  KivoPing probers[3] = {KivoPing(100), KivoPing(100), KivoPing(100)};
  for (auto& p : probers) p.setHandler(&handler);

  probers[0].start(Request(reflector.portText(), "set-a", 0));
  probers[1].start(Request(reflector.portText(), "TURNSPEED", 1));
  probers[2].start(Request(reflector.portText(), "TURNSPEED", 2));
  ASSERT_TRUE(WaitFor(handler.done, 3));

  // Prober 0: back to the server as a speed-test report.
  ASSERT_EQ(host.count("reportTestSpeed"), 1u);
  const Json::Value hosts = host.last("reportTestSpeed").json["data"]["hosts"];
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0]["set"].asString(), "set-a");
  EXPECT_EQ(hosts[0]["loss"].asInt(), 0);
  // Probers 1 and 2: one TURN-speed usage record each, with their kind as the reason.
  std::vector<int> reasons;
  for (const auto& q : sinks.qmCalls()) {
    const Json::Value rec = ParseJson(q.arg);
    if (rec["mtp"].asString() != "ts") continue;
    reasons.push_back(ParseJson(rec["turnSpeed"].asString())["reason"].asInt());
  }
  std::sort(reasons.begin(), reasons.end());
  EXPECT_EQ(reasons, (std::vector<int>{1, 2}));

  // Passes that measured nothing: the speed test still answers the server (without hosts),
  // the TURN probe reports nothing, and nothing crashes.
  host.clear();
  sinks.clear();
  for (int i = 0; i < 100 && probers[0].running(); ++i) std::this_thread::sleep_for(2ms);
  probers[0].start(Request("9", "set-a", 0, "255.255.255.255"));
  probers[1].start(Request("9", "TURNSPEED", 1, "0.0.0.0"));
  ASSERT_TRUE(WaitFor(handler.done, 5));
  ASSERT_EQ(host.count("reportTestSpeed"), 1u);
  EXPECT_FALSE(host.last("reportTestSpeed").json["data"].isMember("hosts"));
  for (const auto& q : sinks.qmCalls()) EXPECT_NE(ParseJson(q.arg)["mtp"].asString(), "ts");
  for (auto& p : probers) p.quitping();
}

}  // namespace
