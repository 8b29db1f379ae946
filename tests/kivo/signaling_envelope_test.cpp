/*
 * Checks the exact JSON envelopes the signaling managers send through the host recorder. It also
 * checks the command name, fansId, channel and seqId the host receives with each envelope, the
 * seqId layout, the filtering of repeated incoming envelopes, the analytics traces and log
 * redaction. SignalingStack wires the channel, call and message managers to one SignalingRecorder,
 * and deliver feeds a parsed reply back in. ExpectEnvelope strips the fields that change from run
 * to run before comparing values, and With expands $U9 into the local user's info.
 */
#include "kivo_clock.h"
#include "recording_sinks.h"
#include "signaling_fixture.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::testsupport;

namespace {

// The userInfo the stack's local user produces, without intranetIp, which ExpectEnvelope checks
// and removes separately.
const char kUser9[] =
    R"({"appkey":"ak","userId":"u1","deviceId":"d-u1","carriers":"cm","networkType":"wifi","model":"x86_64","platform":"LINUX","os":"Linux","osVersion":"6.1"})";

std::string With(const std::string& tmpl) {
  std::string out = tmpl;
  // Replaces every $U9, however many appear. The search restarts from the beginning each time, and
  // it ends because the inserted text contains no $U9.
  for (size_t p; (p = out.find("$U9")) != std::string::npos;) out.replace(p, 3, kUser9);
  return out;
}

// Compares an envelope as values, apart from its seqId (and the fields named in `volatileKeys`).
void ExpectEnvelope(SentEnvelope e, const std::string& expected) {
  ASSERT_TRUE(e.json.isObject());
  // seqId only has to be present and non-empty here. Its format is checked in the sequence-id
  // test.
  EXPECT_FALSE(e.json["seqId"].asString().empty());
  e.json.removeMember("seqId");
  // intranetIp is looked for only under data.userInfo. When present it must be non-empty.
  if (e.json["data"].isMember("userInfo") && e.json["data"]["userInfo"].isMember("intranetIp")) {
    EXPECT_FALSE(e.json["data"]["userInfo"]["intranetIp"].asString().empty());
    e.json["data"]["userInfo"].removeMember("intranetIp");
  }
  if (e.json.isMember("localTime")) {
    const long long t = std::stoll(e.json["localTime"].asString());
    // localTime must fall within a minute of the test's wall clock.
    EXPECT_NEAR(static_cast<double>(t), static_cast<double>(WallClockMs()), 60000.0);
    e.json.removeMember("localTime");
  }
  const Json::Value want = ParseJson(With(expected));
  EXPECT_EQ(e.json, want) << "got:\n" << e.json.toStyledString() << "want:\n" << want.toStyledString();
}

TEST(KivoSignaling, RequestBodiesOfEveryManager) {
  SignalingStack s;
  KivoChannelConfig info;
  info.channelId = "ch-1";
  info.callType = "chat";
  info.allowVideo = 1;
  info.outerBizId = "biz";
  info.isBroadcaster = true;
  info.rtmpUrl = "rtmp://127.0.0.1/live/x";
  info.bitrate = 800;
  // Each item is x, y, z, width, height and user, as the expected videoLayoutList shows.
  info.layout.items.push_back({0, 0, 1, 640, 360, "u1"});
  info.layout.items.push_back({640, 0, 2, 640, 360, "u2"});
  info.layout.bgColor = 255;

  ASSERT_EQ(s.channel.joinChannel(info), 0);
  // width 360, height 640 and fps 20 come from defaults, since info never sets them. The join's
  // layout items use the key uid, while setVideoLayout below uses userId.
  ExpectEnvelope(s.host.last("joinChannel"), R"({"api":"joinChannel","serviceName":"svc","sdkVersion":"1.1.1",
    "data":{"userInfo":$U9,"channelId":"ch-1",
      "videoLayoutList":[{"x":0,"y":0,"z":1,"width":640,"height":360,"uid":"u1"},
                         {"x":640,"y":0,"z":2,"width":640,"height":360,"uid":"u2"}],
      "videoLayoutBGColor":255,
      "channelConfig":{"outerBizId":"biz","rtmpUrl":"rtmp://127.0.0.1/live/x","bitrate":800,
                       "width":360,"height":640,"fps":20,"callType":"chat","allowVideo":1}}})");

  KivoChannelConfig plain;
  plain.channelId = "ch-2";
  plain.isBroadcaster = true;  // without a business id nothing of the push is sent
  ASSERT_EQ(s.channel.joinChannel(plain), 0);
  // An empty callType and allowVideo 0 are the config defaults, and an empty layout sends neither
  // videoLayoutList nor videoLayoutBGColor.
  ExpectEnvelope(s.host.last("joinChannel"), R"({"api":"joinChannel","serviceName":"svc","sdkVersion":"1.1.1",
    "data":{"userInfo":$U9,"channelId":"ch-2",
      "channelConfig":{"width":360,"height":640,"fps":20,"callType":"","allowVideo":0}}})");

  ASSERT_EQ(s.channel.leaveChannel("ch-2", "bye"), 0);
  ExpectEnvelope(s.host.last("leaveChannel"), R"({"api":"leaveChannel","serviceName":"svc","sdkVersion":"1.1.1",
    "data":{"userInfo":$U9,"channelId":"ch-2","ext":"bye"}})");

  // queryType 1 is added although no argument sets it.
  ASSERT_EQ(s.channel.getChannelUserList("ch-1"), 0);
  ExpectEnvelope(s.host.last("queryChannelUserList"),
                 R"({"api":"queryChannelUserList","serviceName":"svc","sdkVersion":"1.1.1",
    "data":{"userInfo":$U9,"channelId":"ch-1","queryType":1}})");

  // The role set here appears as role in callerUserInfo for call and invite, but not for kick or
  // cancelCall.
  s.call.setBroadcastRole(1);
  ASSERT_EQ(s.call.call("ch-1", "u2", "e1", info), 0);
  ExpectEnvelope(s.host.last("call"), R"({"api":"call","serviceName":"svc","sdkVersion":"1.1.1",
    "data":{"channelId":"ch-1","callerUserInfo":{"appkey":"ak","userId":"u1","deviceId":"d-u1","carriers":"cm",
        "networkType":"wifi","model":"x86_64","platform":"LINUX","os":"Linux","osVersion":"6.1","role":1},
      "calleeUserInfo":{"userId":"u2"},
      "channelConfig":{"callType":"chat","allowVideo":1,"outerBizId":"biz"},"ext":"e1"}})");

  // The incoming called envelope gives the manager a caller for channel ch-9 and call c-9, which
  // answer then echoes back.
  s.deliver(ParseJson(R"({"api":"called","serviceName":"svc","data":{"channelId":"ch-9","callId":"c-9",
    "callerUserInfo":{"appkey":"ak2","userId":"u9","deviceId":"d9","carriers":"ct","networkType":"4g",
                      "model":"m9","platform":"IOS","os":"iOS","osVersion":"17","role":2},
    "channelConfig":{"allowVideo":true,"callType":"chat"},"ext":""}})"));
  ASSERT_EQ(s.call.answer("ch-9", "c-9", "u9", 1, "e2"), 0);
  // The echoed caller keeps appkey through platform, but os and osVersion come back empty and role
  // is dropped.
  ExpectEnvelope(s.host.last("answer"), R"({"api":"answer","serviceName":"svc","sdkVersion":"1.1.1",
    "data":{"channelId":"ch-9","calleeUserInfo":{"appkey":"ak","userId":"u1","deviceId":"d-u1","carriers":"cm",
        "networkType":"wifi","model":"x86_64","platform":"LINUX","os":"Linux","osVersion":"6.1","role":1},
      "callerUserInfo":{"appkey":"ak2","userId":"u9","deviceId":"d9","carriers":"ct","networkType":"4g",
        "model":"m9","platform":"IOS","os":"","osVersion":""},
      "callResult":1,"callId":"c-9","ext":"e2"}})");

  ASSERT_EQ(s.call.kick("ch-1", "u2", "e3"), 0);
  ExpectEnvelope(s.host.last("kick"), R"({"api":"kick","serviceName":"svc","sdkVersion":"1.1.1",
    "data":{"channelId":"ch-1","callerUserInfo":$U9,"kickUserInfo":{"userId":"u2"},"ext":"e3"}})");

  ASSERT_EQ(s.call.cancelCall("ch-1", "u2", "e4"), 0);
  ExpectEnvelope(s.host.last("cancelCall"), R"({"api":"cancelCall","serviceName":"svc","sdkVersion":"1.1.1",
    "data":{"channelId":"ch-1","callerUserInfo":$U9,"calleeUserInfo":{"userId":"u2"},"ext":"e4"}})");

  ASSERT_EQ(s.call.invite("ch-1", "u3", "e5", 1, "biz2"), 0);
  // invite always sends callType conference, and takes allowVideo and the business id from its
  // arguments.
  ExpectEnvelope(s.host.last("invite"), R"({"api":"invite","serviceName":"svc","sdkVersion":"1.1.1",
    "data":{"channelId":"ch-1","callerUserInfo":{"appkey":"ak","userId":"u1","deviceId":"d-u1","carriers":"cm",
        "networkType":"wifi","model":"x86_64","platform":"LINUX","os":"Linux","osVersion":"6.1","role":1},
      "calleeUserInfo":{"userId":"u3"},
      "channelConfig":{"callType":"conference","outerBizId":"biz2","allowVideo":1},"ext":"e5"}})");

  ASSERT_EQ(s.message.reportStatus("ch-1", 20), 0);
  ExpectEnvelope(s.host.last("reportStatus"), R"({"api":"reportStatus","serviceName":"svc","sdkVersion":"1.1.1",
    "data":{"userInfo":$U9,"channelId":"ch-1","userStatus":20}})");

  KivoPingRequest result;
  // With no targets, hosts is left out entirely rather than sent as an empty list.
  ASSERT_EQ(s.message.reportTestSpeed(result), 0);
  ExpectEnvelope(s.host.last("reportTestSpeed"),
                 R"({"api":"reportTestSpeed","serviceName":"svc","sdkVersion":"1.1.1","data":{"userInfo":$U9}})");
  // The fourth field, 10, does not appear in the report. Only ip, port, set, the three RTTs and
  // loss are sent.
  result.targets.push_back({"127.0.0.1", "9000", "s1", 10, 5, 9, 1, 0});
  ASSERT_EQ(s.message.reportTestSpeed(result), 0);
  ExpectEnvelope(s.host.last("reportTestSpeed"), R"({"api":"reportTestSpeed","serviceName":"svc","sdkVersion":"1.1.1",
    "data":{"userInfo":$U9,"hosts":[{"ip":"127.0.0.1","port":"9000","set":"s1","avgRtt":5,"maxRtt":9,"minRtt":1,"loss":0}]}})");

  ASSERT_EQ(s.message.sendSdp("ch-1", "v=0", 1), 0);
  ExpectEnvelope(s.host.last("sdp"), R"({"api":"sdp","serviceName":"svc","sdkVersion":"1.1.1",
    "data":{"channelId":"ch-1","userInfo":$U9,"sdpInfo":{"sdp":"v=0","type":"offer"}}})");
  // A flag of 1 gives offer and 0 gives answer.
  ASSERT_EQ(s.message.sendSdp("ch-1", "v=0", 0), 0);
  EXPECT_EQ(s.host.last("sdp").json["data"]["sdpInfo"]["type"].asString(), "answer");

  ASSERT_EQ(s.message.sendCandidate("ch-1", "audio", 0, "candidate:1"), 0);
  ExpectEnvelope(s.host.last("candidate"), R"({"api":"candidate","serviceName":"svc","sdkVersion":"1.1.1",
    "data":{"channelId":"ch-1","userInfo":$U9,"candidateInfo":{"id":"audio","label":0,"candidate":"candidate:1"},
            "candidateTimeCost":0}})");

  // sdpCandidate sends only appkey, userId and deviceId in userInfo. The bool in the sdp pair
  // picks offer (true) or answer (false), and an empty candidate list leaves candidateList out.
  ASSERT_EQ(s.message.sendSdpCandidate("ch-1", {"v=0", true}, {{"0", 0, "candidate:a"}, {"1", 1, "candidate:b"}}), 0);
  ExpectEnvelope(s.host.last("sdpCandidate"), R"({"api":"sdpCandidate","serviceName":"svc","sdkVersion":"1.1.1",
    "data":{"userInfo":{"appkey":"ak","userId":"u1","deviceId":"d-u1"},"channelId":"ch-1",
      "sdpInfo":{"sdp":"v=0","type":"offer"},
      "candidateList":[{"candidate":"candidate:a","id":"0","label":0},{"candidate":"candidate:b","id":"1","label":1}]}})");
  ASSERT_EQ(s.message.sendSdpCandidate("ch-1", {"v=0", false}, {}), 0);
  ExpectEnvelope(s.host.last("sdpCandidate"), R"({"api":"sdpCandidate","serviceName":"svc","sdkVersion":"1.1.1",
    "data":{"userInfo":{"appkey":"ak","userId":"u1","deviceId":"d-u1"},"channelId":"ch-1",
      "sdpInfo":{"sdp":"v=0","type":"answer"}}})");
  s.message.stopTimer();

  ASSERT_EQ(s.message.sendVideoLayout("ch-1", info.layout), 0);
  const SentEnvelope layout = s.host.last("setVideoLayout");
  // localTime is required here, whereas ExpectEnvelope checks it only when it is present.
  EXPECT_TRUE(layout.json.isMember("localTime"));
  ExpectEnvelope(layout, R"({"api":"setVideoLayout","serviceName":"svc","sdkVersion":"1.1.1",
    "data":{"userInfo":$U9,"channelId":"ch-1",
      "videoLayoutList":[{"x":0,"y":0,"z":1,"width":640,"height":360,"userId":"u1"},
                         {"x":640,"y":0,"z":2,"width":640,"height":360,"userId":"u2"}],
      "videoLayoutBGColor":255}})");
  // An empty layout sends neither the list nor the background color.
  ASSERT_EQ(s.message.sendVideoLayout("ch-1", KivoVideoLayout{}), 0);
  ExpectEnvelope(s.host.last("setVideoLayout"), R"({"api":"setVideoLayout","serviceName":"svc","sdkVersion":"1.1.1",
    "data":{"userInfo":$U9,"channelId":"ch-1"}})");

  // Every envelope leaves as the styled text the server expects.
  EXPECT_NE(s.host.last("call").text.find("\n   \"api\" : \"call\""), std::string::npos);
}

TEST(KivoSignaling, CommandNamesAndFansIds) {
  struct Case {
    const char* api;
    const char* cmd;
  } cases[] = {
      {"answer", "callAnswer"}, {"joinChannel", "joinChannel"}, {"leaveChannel", "leaveChannel"},
      {"call", "call"},         {"kick", "kick"},               {"cancelCall", "cancelCall"},
      {"sdpCandidate", "report"}, {"report", "report"},         {"restart", "report"},
      {"invite", "report"},     {"queryChannelUserList", "report"}, {"", "report"},
  };
  // answer is the only api mapped to a different command of its own (callAnswer). Any api not
  // given its own command, including the empty name, falls back to report.
  for (const auto& c : cases) EXPECT_EQ(KivoSignalingChannelMgr::CommandFor(c.api), c.cmd) << c.api;

  SignalingStack s;
  KivoChannelConfig info;
  info.channelId = "ch-1";
  s.call.call("ch-1", "u2", "", info);
  s.call.cancelCall("ch-1", "u7", "");
  s.call.kick("ch-1", "u3", "");
  s.call.invite("ch-1", "u4", "", 0, "");
  s.channel.joinChannel(info);
  s.message.reportStatus("ch-1", 1);
  struct Sent {
    const char* api;
    const char* cmd;
    const char* fans;
  } expect[] = {{"call", "call", "u2"},     {"cancelCall", "cancelCall", "u7"}, {"kick", "kick", "u3"},
                {"invite", "report", ""},   {"joinChannel", "joinChannel", ""}, {"reportStatus", "report", ""}};
  // fansId is the target user for call, cancelCall and kick, and empty for the rest. invite goes
  // out under the report command.
  for (const auto& e : expect) {
    const SentEnvelope got = s.host.last(e.api);
    EXPECT_EQ(got.cmd, e.cmd) << e.api;
    EXPECT_EQ(got.fansId, e.fans) << e.api;
    EXPECT_EQ(got.channelId, "ch-1") << e.api;
    // The seqId passed to the host beside the envelope matches the seqId inside its JSON.
    EXPECT_EQ(got.seqId, got.json["seqId"].asString());
  }
}

// A seqId is the wall-clock milliseconds at send followed by a counter that starts at 1. For
// example, a send at 12345 ms with counter 2 gives 123452, so two sends in the same millisecond
// still differ.
TEST(KivoSignaling, SequenceIdsCarryMillisecondsAndACounter) {
  SignalingStack s;
  const int64_t before = WallClockMs();
  s.message.reportStatus("c", 1);
  s.message.reportStatus("c", 2);
  const int64_t after = WallClockMs();
  const auto sent = s.host.sent();
  ASSERT_EQ(sent.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const std::string id = sent[i].seqId;
    const std::string suffix = std::to_string(i + 1);
    ASSERT_GT(id.size(), suffix.size());
    EXPECT_EQ(id.substr(id.size() - suffix.size()), suffix);
    const int64_t ms = std::stoll(id.substr(0, id.size() - suffix.size()));
    EXPECT_GE(ms, before);
    EXPECT_LE(ms, after);
  }
  EXPECT_NE(sent[0].seqId, sent[1].seqId);
}

class CountingObserver : public KivoSignalingObserver {
 public:
  // Counts every dispatch and always returns 0.
  int onReceiveMessage(const std::string&) override { return ++count, 0; }
  std::atomic<int> count{0};
};

TEST(KivoSignaling, RepeatedIncomingEnvelopesAreDispatchedOnce) {
  RecordingSinks sinks(0);
  SignalingRecorder host;
  KivoSignalingChannelMgr sig(&host);
  CountingObserver a, b;
  sig.AddObserver(&a);
  sig.AddObserver(&b);
  sig.AddObserver(&a);  // no duplicates
  // The same seqId twice is dispatched once, and the repeat is logged once.
  sig.recvMessage(R"({"api":"peerLeftChannel","seqId":"100","data":{}})");
  sig.recvMessage(R"({"api":"peerLeftChannel","seqId":"100","data":{}})");
  EXPECT_EQ(a.count.load(), 1);
  EXPECT_EQ(b.count.load(), 1);
  EXPECT_EQ(sinks.linesWith("kivo signaling received repeated message, seqId 100").size(), 1u);
  // No seqId: dispatched every time.
  sig.recvMessage(R"({"api":"peerLeftChannel","data":{}})");
  sig.recvMessage(R"({"api":"peerLeftChannel","data":{}})");
  EXPECT_EQ(a.count.load(), 3);
  EXPECT_EQ(sinks.linesWith("no seqId").size(), 2u);
  // Not JSON, not an object, or no api: nobody sees it.
  for (const char* bad : {"not json", "[1,2]", "42", R"({"data":{}})", R"({"api":"","seqId":"7"})", R"({"api":[1]})"})
    sig.recvMessage(bad);
  EXPECT_EQ(a.count.load(), 3);
  // After removal only b is called, so a stays at 3 and b reaches 4.
  sig.RemoveObserver(&a);
  sig.recvMessage(R"({"api":"x","seqId":"101"})");
  EXPECT_EQ(a.count.load(), 3);
  EXPECT_EQ(b.count.load(), 4);
  EXPECT_EQ(KivoSignalingChannelMgr::current(), &sig);
}

TEST(KivoSignaling, RememberedSequenceIdsAreBounded) {
  RecordingSinks quiet(60000);
  // No host is passed, since this test only receives.
  KivoSignalingChannelMgr sig(nullptr);
  CountingObserver a;
  sig.AddObserver(&a);
  // Remembered seqIds are kept in a window of kSeenSeqIdCapacity. After capacity + 10 distinct
  // ids, the newest is still filtered, but id 0 has been forgotten and is dispatched again.
  const size_t n = KivoSignalingChannelMgr::kSeenSeqIdCapacity + 10;
  for (size_t i = 0; i < n; ++i) sig.recvMessage(R"({"api":"x","seqId":")" + std::to_string(i) + "\"}");
  EXPECT_EQ(a.count.load(), static_cast<int>(n));
  sig.recvMessage(R"({"api":"x","seqId":")" + std::to_string(n - 1) + "\"}");  // recent: still filtered
  EXPECT_EQ(a.count.load(), static_cast<int>(n));
  sig.recvMessage(R"({"api":"x","seqId":"0"})");  // the oldest was forgotten
  EXPECT_EQ(a.count.load(), static_cast<int>(n + 1));
}

TEST(KivoSignaling, TracesOfImportantApis) {
  RecordingSinks sinks(0);
  SignalingStack s;
  KivoChannelConfig info;
  info.channelId = "ch-1";
  s.call.call("ch-1", "u2", "", info);
  s.call.kick("ch-1", "u2", "");
  s.message.reportStatus("ch-1", 1);
  s.deliver(ParseJson(R"({"api":"called","data":{"channelId":"ch-1","callId":"c7"}})"));
  std::vector<std::string> prms;
  for (const auto& q : sinks.qmCalls()) {
    const Json::Value v = ParseJson(q.arg);
    EXPECT_EQ(v["mtp"].asString(), "api");
    EXPECT_EQ(v["uid"].asString(), "u1");
    EXPECT_EQ(v["did"].asString(), "d-u1");
    EXPECT_EQ(v["cid"].asString(), "ch-1");
    prms.push_back(v["prm"].asString());
  }
  // call, kick and the incoming called produce api traces, but reportStatus produces none. Each
  // trace carries uid, did and cid from the local user and channel, and the kick trace ends with
  // an empty callID.
  EXPECT_EQ(prms, (std::vector<std::string>{"KivoSignalingChannelMgr sendMessage call",
                                            "KivoSignalingChannelMgr sendMessage kick callID: ",
                                            "KivoSignalingChannelMgr recvMessage oncalled callId: c7"}));
}

TEST(KivoSignaling, SecretsNeverReachTheLog) {
  RecordingSinks sinks(0);
  SignalingStack s;
  KivoChannelConfig info;
  info.channelId = "ch-1";
  s.channel.joinChannel(info);
  // Stdout is captured as well, so output printed outside the recording sinks is also searched for
  // the secret values.
  testing::internal::CaptureStdout();
  s.deliver(ParseJson(R"({"api":"joinChannel","errorCode":0,"data":{"channelId":"ch-1",
    "turnServers":[{"address":"turn:127.0.0.1:3478","username":"TURNUSER42","password":"TURNPASS42"}]}})"));
  s.message.sendSdpCandidate("ch-1", {"v=0\r\na=ice-ufrag:UFRAG42\r\na=ice-pwd:ICEPWD42\r\na=fingerprint:sha-256 AA:BB:CC:42\r\n", true},
                             {{"0", 0, "candidate:1 1 udp 1 127.0.0.1 5 typ relay ufrag UFRAG42"}});
  s.message.stopTimer();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(s.engine.joinResults.size(), 1u);
  EXPECT_EQ(s.engine.joinResults[0].turnServers.at(0).password, "TURNPASS42");  // the engine still gets it
  // None of the TURN credentials, the ICE values or the fingerprint may appear on stdout or in any
  // captured log line. Yet the engine still receives the password, and the sent envelope keeps the
  // SDP intact.
  for (const char* secret : {"TURNUSER42", "TURNPASS42", "ICEPWD42", "UFRAG42", "AA:BB:CC:42"}) {
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
    for (const auto& l : sinks.lines()) EXPECT_EQ(l.find(secret), std::string::npos) << secret << " in " << l;
  }
  EXPECT_NE(s.host.last("sdpCandidate").text.find("ICEPWD42"), std::string::npos);  // the wire keeps it
}

}  // namespace
