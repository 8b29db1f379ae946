/*
 * Drives KivoPing against local UDP reflectors running in several modes, then checks the
 * per-target loss and round-trip results, the address and port checks, the caps on targets and
 * receive passes, and quitting or restarting while a worker runs. Results arrive from the ping
 * worker through ResultRecorder, which stores them under a lock and wakes waitFor. Prober ties one
 * recorder to one KivoPing and quits the ping in its destructor, before either member is
 * destroyed.
 */
#include "kivo_ping.h"
#include "recording_sinks.h"
#include "udp_reflector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace kivo;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

// onResult runs while mutex_ is held, so a callback must not call results() or waitFor on the same
// recorder; calling ping.start from it, as StartFromInsideTheResultCallback does, takes no
// recorder lock.
class ResultRecorder : public KivoPingHandler {
 public:
  void onPingResult(const KivoPingRequest& r) override {
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back(r);
    if (onResult) onResult(r);
    cond_.notify_all();
  }
  // Returns false if fewer than n results have arrived when the timeout ends; the predicate form
  // also covers results that came in before the wait began.
  bool waitFor(size_t n, std::chrono::milliseconds timeout = 30s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, timeout, [&] { return results_.size() >= n; });
  }
  std::vector<KivoPingRequest> results() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }
  std::function<void(const KivoPingRequest&)> onResult;

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<KivoPingRequest> results_;
};

// Each target's set name is "set-" plus its port, so port "9" gives "set-9", which lets
// ReflectorModes match results to targets; packets is the probe count for every target.
KivoPingRequest Request(const std::vector<std::pair<std::string, std::string>>& hosts, int32_t packets,
                        int32_t kind = 1, int32_t interval = 10) {
  KivoPingRequest r;
  for (const auto& h : hosts) {
    KivoPingTarget t;
    t.ip = h.first;
    t.port = h.second;
    t.set = "set-" + h.second;
    t.packetsCount = packets;
    r.targets.push_back(t);
  }
  r.kind = kind;
  r.interval = interval;
  return r;
}

struct Prober {
  // handler is declared before ping, so ping is destroyed first and the handler it points to
  // outlives it.
  explicit Prober(int32_t passes = 20) : ping(passes) { ping.setHandler(&handler); }
  ~Prober() { ping.quitping(); }
  ResultRecorder handler;
  KivoPing ping;
};

// One kind-2 request with four targets and six probes each; the result keeps the targets' order
// and echoes back ip, port and set.
TEST(KivoPing, ReflectorModes) {
  UdpReflector plus(UdpReflector::Mode::PlusOne, 0, 2);
  UdpReflector same(UdpReflector::Mode::Unchanged);
  UdpReflector foreign(UdpReflector::Mode::ForeignPid);
  UdpReflector half(UdpReflector::Mode::PlusOne, 50);
  // The sinks are built before the Prober, so lines logged by the ping worker are captured, and
  // they are destroyed after it.
  RecordingSinks sinks(0);
  Prober p;
  p.ping.start(Request({{"127.0.0.1", plus.portText()},
                        {"127.0.0.1", same.portText()},
                        {"127.0.0.1", foreign.portText()},
                        {"127.0.0.1", half.portText()}},
                       6, 2));
  ASSERT_TRUE(p.handler.waitFor(1));
  const auto r = p.handler.results()[0];
  EXPECT_EQ(r.kind, 2);
  ASSERT_EQ(r.targets.size(), 4u);
  const auto& ok = r.targets[0];
  EXPECT_EQ(ok.ip, "127.0.0.1");
  EXPECT_EQ(ok.port, plus.portText());
  EXPECT_EQ(ok.set, "set-" + plus.portText());
  EXPECT_EQ(ok.loss, 0);
  EXPECT_GE(ok.avgRtt, 0);
  EXPECT_GE(ok.minRtt, 0);
  EXPECT_LE(ok.minRtt, ok.avgRtt);
  EXPECT_LE(ok.avgRtt, ok.maxRtt);
  EXPECT_LT(ok.maxRtt, 1000);
  // Echoed unchanged: nothing matches, dropped silently.
  EXPECT_EQ(r.targets[1].loss, 100);
  EXPECT_EQ(r.targets[1].avgRtt, -1);
  EXPECT_EQ(r.targets[1].maxRtt, -1);
  // Another process's replies: logged and thrown away.
  EXPECT_EQ(r.targets[2].loss, 100);
  EXPECT_EQ(sinks.linesWith("throw away the old package").size(), 6u);
  EXPECT_EQ(r.targets[3].loss, 50);
  // The unchanged reflector did get all six probes, so its 100 % loss comes from rejecting the
  // replies, not from the network.
  EXPECT_EQ(same.received(), 6);
}

// Each of the three garbage replies is logged once with its size and sender; the magic field is
// printed in hex, and the line stays under 400 characters.
TEST(KivoPing, GarbageRepliesAreLoggedBoundedAndLost) {
  UdpReflector garbage(UdpReflector::Mode::Garbage);
  RecordingSinks sinks(0);
  Prober p;
  p.ping.start(Request({{"127.0.0.1", garbage.portText()}}, 3));
  ASSERT_TRUE(p.handler.waitFor(1));
  EXPECT_EQ(p.handler.results()[0].targets.at(0).loss, 100);
  const auto lines = sinks.linesWith("throw away the old package 4096 byte from 127.0.0.1");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("magic=41414141"), std::string::npos);
  EXPECT_LT(lines[0].size(), 400u);
}

// With zero packets per target nothing is sent: the one accepted target reports loss 0 and avgRtt
// -1. Broadcast, multicast, any-address, host names, port 0, ports above 65535 and non-numeric
// ports are all dropped from the result.
TEST(KivoPing, ZeroPacketsAndRefusedHosts) {
  UdpReflector plus(UdpReflector::Mode::PlusOne);
  Prober p;
  p.ping.start(Request({{"127.0.0.1", plus.portText()},
                        {"255.255.255.255", "9"},
                        {"224.0.0.1", "9"},
                        {"0.0.0.0", "9"},
                        {"example.org", "9"},
                        {"127.0.0.1", "0"},
                        {"127.0.0.1", "70000"},
                        {"127.0.0.1", "9x"}},
                       0));
  ASSERT_TRUE(p.handler.waitFor(1));
  const auto r = p.handler.results()[0];
  ASSERT_EQ(r.targets.size(), 1u);  // refused hosts get no entry
  EXPECT_EQ(r.targets[0].avgRtt, -1);
  EXPECT_EQ(r.targets[0].loss, 0);
  EXPECT_EQ(plus.received(), 0);
}

// Only dotted IPv4 unicast is accepted: 0.x.x.x, 224 and above, IPv6, empty text and trailing
// spaces are rejected. ParsePort accepts exact digits from 1 to 65535 and returns -1 otherwise.
// maxRecvPasses is the constructor's pass count capped at 300, so 500 gives 300 and 100 stays 100.
TEST(KivoPing, AddressAndPortChecks) {
  struct Case {
    const char* ip;
    bool ok;
  } ips[] = {{"127.0.0.1", true},  {"10.1.2.3", true},         {"0.0.0.0", false}, {"255.255.255.255", false},
             {"239.1.1.1", false}, {"240.0.0.1", false},       {"0.1.2.3", false}, {"::1", false},
             {"", false},          {"1.2.3.4 ", false}};
  for (const auto& c : ips) EXPECT_EQ(KivoPing::IsProbeableAddress(c.ip), c.ok) << c.ip;
  struct Port {
    const char* text;
    int value;
  } ports[] = {{"1", 1}, {"65535", 65535}, {"0", -1}, {"65536", -1}, {"-1", -1}, {"", -1}, {"3478 ", -1}, {"123456", -1}};
  for (const auto& c : ports) EXPECT_EQ(KivoPing::ParsePort(c.text), c.value) << c.text;
  EXPECT_EQ(KivoPing(500).maxRecvPasses(), 300);
  EXPECT_EQ(KivoPing(100).maxRecvPasses(), 100);
}

// Forty targets are cut down to kMaxTargets entries in the result.
TEST(KivoPing, RequestsAreCapped) {
  UdpReflector plus(UdpReflector::Mode::PlusOne);
  Prober p(1);
  std::vector<std::pair<std::string, std::string>> hosts(40, {"127.0.0.1", plus.portText()});
  p.ping.start(Request(hosts, 1));
  ASSERT_TRUE(p.handler.waitFor(1));
  EXPECT_EQ(p.handler.results()[0].targets.size(), KivoPing::kMaxTargets);
}

// Three probes give two receive passes between them plus ten drain passes, so twelve in all, and
// at least 2 × 20 ms + 10 × 10 ms = 140 ms elapse.
TEST(KivoPing, PassTimeIsBounded) {
  UdpReflector silent(UdpReflector::Mode::PlusOne, 100);
  Prober p(10);
  const auto t0 = std::chrono::steady_clock::now();
  p.ping.start(Request({{"127.0.0.1", silent.portText()}}, 3, 1, 20));
  ASSERT_TRUE(p.handler.waitFor(1));
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  // One receive pass after each probe but the last, then at most 10 drain
  // passes of 10 ms (a loaded machine may stretch them, never add more).
  EXPECT_EQ(p.ping.recvPasses(), 2u + 10u);
  EXPECT_GE(elapsed, 2 * 20ms + 10 * 10ms);
  EXPECT_EQ(p.handler.results()[0].targets.at(0).loss, 100);
  EXPECT_EQ(silent.received(), 3);
}

// The block's end destroys the ping right after quitping; no result may be reported for the
// interrupted pass.
TEST(KivoPing, QuitDuringAPassReportsNothing) {
  UdpReflector plus(UdpReflector::Mode::PlusOne);
  ResultRecorder handler;
  const auto t0 = std::chrono::steady_clock::now();
  {
    KivoPing ping(100);
    ping.setHandler(&handler);
    // 200 probes a second apart: the pass would run for minutes.
    ping.start(Request({{"127.0.0.1", plus.portText()}}, 200, 1, 1000));
    std::this_thread::sleep_for(80ms);
    EXPECT_TRUE(ping.running());
    ping.quitping();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 60s);
  EXPECT_TRUE(handler.results().empty());
}

// After a kind-0 result the worker goes idle, running() turning false within 100 polls of 2 ms; a
// second kind-0 request is still served, and a kind-1 request that follows must finish within 3 s
// with no loss.
TEST(KivoPing, KindZeroWorkerServesLaterRequestsAndYieldsToOtherKinds) {
  UdpReflector plus(UdpReflector::Mode::PlusOne);
  Prober p;
  p.ping.start(Request({{"127.0.0.1", plus.portText()}}, 2, 0));
  ASSERT_TRUE(p.handler.waitFor(1));
  for (int i = 0; i < 100 && p.ping.running(); ++i) std::this_thread::sleep_for(2ms);
  ASSERT_FALSE(p.ping.running());
  p.ping.start(Request({{"127.0.0.1", plus.portText()}}, 2, 0));
  ASSERT_TRUE(p.handler.waitFor(2));
  for (int i = 0; i < 100 && p.ping.running(); ++i) std::this_thread::sleep_for(2ms);
  // A request of another kind after the waiting kind-0 worker.
  p.ping.start(Request({{"127.0.0.1", plus.portText()}}, 2, 1));
  ASSERT_TRUE(p.handler.waitFor(3, 3s));
  const auto r = p.handler.results();
  EXPECT_EQ(r[0].kind, 0);
  EXPECT_EQ(r[2].kind, 1);
  EXPECT_EQ(r[2].targets.at(0).loss, 0);
}

// The counter lets only the first result start a new request, so exactly two results are expected
// and the chain stops.
TEST(KivoPing, StartFromInsideTheResultCallback) {
  UdpReflector plus(UdpReflector::Mode::PlusOne);
  Prober p;
  std::atomic<int> restarts{0};
  p.handler.onResult = [&](const KivoPingRequest&) {
    if (restarts++ == 0) p.ping.start(Request({{"127.0.0.1", plus.portText()}}, 1, 1));
  };
  p.ping.start(Request({{"127.0.0.1", plus.portText()}}, 1, 1));
  ASSERT_TRUE(p.handler.waitFor(2));
}

}  // namespace
