// The engine controller: the engine set-up for the anchor and the guest, the
// channel commands, and the signalling relay between the library and the host.
#include <pthread.h>

#include <thread>

#include "LinkLivePush.h"
#include "LinkMicSettings.h"
#include "linkmic_fixture.h"
#include "hostlink/log_capture.h"

using linkmic_test::Host;
using linkmic_test::HostFramesNow;
using linkmic_test::LinkMicTest;
using pellum::test::EngineCall;

namespace {

// Returns {"<missing>"} past the end, so a short call list fails the comparison instead of
// indexing out of range.
std::vector<std::string> Args(const std::vector<EngineCall>& calls, size_t i) {
  return i < calls.size() ? calls[i].args : std::vector<std::string>{"<missing>"};
}

}  // namespace

// Logon makes the same seven engine calls in order for both roles, all on the "ui" thread, and
// registers the controller as delegate. The roles differ only in the external-audio flag ("true"
// for the anchor), the broadcast role and the video profile (9 versus 11).
TEST_F(LinkMicTest, LogonSetsTheEngineUpForTheAnchorAndTheGuest) {
  struct Case {
    const char* name;
    int role;
    std::vector<std::string> switches;
    const char* externalAudio;
    const char* profile;
  };
  const Case cases[] = {
      {"anchor", 0, {"--link-mic"}, "true", "9"},
      {"guest", 1, {"--as-fans"}, "false", "11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSwitches(c.switches);
    engine->Clear();
    // These are set before Logon because they show up in its calls: the push URL in
    // setBroadcastConfig, and the user and device ids in sharedEngineWithOption.
    mgr()->SetPushRtmpurl("rtmp://push.example/live/k1");
    mgr()->SetLocalUserId("u-own");
    mgr()->SetDid("d-1");
    mgr()->SetRole(c.role == 1 ? KivoMgr::Guest : KivoMgr::Anchor);
    mgr()->Logon();
    const std::vector<EngineCall> calls = engine->Calls();
    const std::vector<std::string> ops = {"sharedEngineWithOption", "setOutputLogLevel", "setBroadcastRole",
                                          "setAVCaptureCallbackSwitch", "setChannelProfile", "setBroadcastConfig",
                                          "setVideoProfile"};
    EXPECT_EQ(ops, engine->Ops());
    // The second argument is the application key taken from the settings, as the next test shows.
    EXPECT_EQ((std::vector<std::string>{"vorevore_live", "48190274", "u-own", "d-1", c.externalAudio}), Args(calls, 0));
    EXPECT_EQ(engine->Delegate().get(), controller());
    EXPECT_EQ(std::vector<std::string>{"30000"}, Args(calls, 1));
    EXPECT_EQ(std::vector<std::string>{std::to_string(c.role)}, Args(calls, 2));
    EXPECT_EQ((std::vector<std::string>{"1", "0", "true", "true"}), Args(calls, 3));
    EXPECT_EQ((std::vector<std::string>{"0", "true"}), Args(calls, 4));
    EXPECT_EQ((std::vector<std::string>{"rtmp://push.example/live/k1", "1800000"}), Args(calls, 5));
    EXPECT_EQ((std::vector<std::string>{c.profile, "false", "1"}), Args(calls, 6));
    for (const EngineCall& call : calls) EXPECT_EQ("ui", call.thread) << call.op;
  }
}

// The first Logon reads AppKey from an explicit config. The second reads it from an empty config
// filled by SetDefaults, which gives "48190274".
TEST_F(LinkMicTest, TheApplicationKeyIsTheSetting) {
  config_t* global = nullptr;
  ASSERT_EQ(CONFIG_SUCCESS, config_open_string(&global, "[LinkMic]\nAppKey=12345678\n"));
  linkmic_settings::UseConfigForTesting(global);
  mgr()->Logon();
  config_t* shipped = nullptr;
  ASSERT_EQ(CONFIG_SUCCESS, config_open_string(&shipped, ""));
  linkmic_settings::SetDefaults(shipped);
  linkmic_settings::UseConfigForTesting(shipped);
  mgr()->Logon();
  const auto logons = engine->CallsOf("sharedEngineWithOption");
  ASSERT_EQ(2u, logons.size());
  EXPECT_EQ("12345678", logons[0].args[1]);
  EXPECT_EQ("48190274", logons[1].args[1]);
  // Back to the suite's global.ini.
  linkmic_settings::UseConfigForTesting(nullptr);
  config_close(global);
  config_close(shipped);
}

// With no engine, every command returns without recording a call.
TEST_F(LinkMicTest, WithoutAnEngineLogonDoesNothing) {
  controller()->setEngineForTesting(nullptr);
  mgr()->Logon();
  mgr()->StartLive();
  mgr()->StopLive();
  mgr()->QuitLinkMic();
  mgr()->KickLinkMic();
  mgr()->OnRecvPush("x");
  EXPECT_TRUE(engine->Calls().empty());
}

// The fake reports "ch-created" as the channel it creates.
TEST_F(LinkMicTest, ChannelCommands) {
  mgr()->SetBizId("biz-7");
  engine->SetChannelIdToCreate("ch-created");
  mgr()->Logon();
  engine->Clear();
  mgr()->StartLive();
  // The library reports the new channel before createChannel returns.
  EXPECT_EQ("ch-created", controller()->channelId());
  controller()->setRemoteUserId("guest-1");
  mgr()->KickLinkMic();
  mgr()->QuitLinkMic();
  mgr()->StopLive();
  const std::vector<EngineCall> calls = engine->Calls();
  // Six calls in order: createChannel with the biz id, and joinChannel on the reported channel,
  // both from StartLive; a kick of the remembered guest; then, from QuitLinkMic and StopLive, two
  // leaveChannel calls with an empty argument and a destroy.
  ASSERT_EQ(6u, calls.size());
  EXPECT_EQ("createChannel", calls[0].op);
  EXPECT_EQ(std::vector<std::string>{"biz-7"}, calls[0].args);
  // The new channel is joined inside createChannel.
  EXPECT_EQ("joinChannel", calls[1].op);
  EXPECT_EQ(std::vector<std::string>{"ch-created"}, calls[1].args);
  EXPECT_EQ("kick", calls[2].op);
  EXPECT_EQ((std::vector<std::string>{"ch-created", "guest-1", ""}), calls[2].args);
  EXPECT_EQ("leaveChannel", calls[3].op);
  EXPECT_EQ(std::vector<std::string>{""}, calls[3].args);
  EXPECT_EQ("leaveChannel", calls[4].op);
  EXPECT_EQ(std::vector<std::string>{""}, calls[4].args);
  EXPECT_EQ("destroy", calls[5].op);
}

// The library's send request becomes one host frame 504. The frame carries the command, the
// channel, the request id as seqId and the data in base64. The success callback runs exactly once,
// synchronously on the calling thread, with the params unchanged, and the error callback never
// runs.
TEST_F(LinkMicTest, OutgoingSignallingIsRelayedAsCommand504AndReportedSentAtOnce) {
  struct Case {
    const char* name;
    kivo::KivoSignalingParams params;
    const char* command;
    const char* payload;
  };
  // fansId and timeout never appear in the payload. They are set so the sameParams check shows
  // they still pass through to the callback untouched.
  auto params = [](const char* request, const char* channel, std::string data) {
    kivo::KivoSignalingParams p;
    p.requestId = request;
    p.channelId = channel;
    p.fansId = "fan-9";
    p.timeout = 2;
    p.data.assign(data.begin(), data.end());
    return p;
  };
  const Case cases[] = {
      {"bytes with zeros", params("r1", "ch", std::string("\x00\x01" "abc", 5)), "c",
       R"({"command":"c","channelId":"ch","seqId":"r1","base64Data":"AAFhYmM="})"},
      {"no data", params("r2", "ch", ""), "call", R"({"command":"call","channelId":"ch","seqId":"r2","base64Data":""})"},
      {"nothing but the command", params("", "", ""), "x",
       R"({"command":"x","channelId":"","seqId":"","base64Data":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host().ClearFrames();
    hostlink_test::ClearLog();
    int successes = 0, errors = 0;
    bool sameThread = false, beforeReturn = false, sameParams = false;
    // Set only after the call returns, so beforeReturn can be true only if the success callback
    // fired inside it.
    bool returned = false;
    std::thread library([&] {
      const std::thread::id self = std::this_thread::get_id();
      controller()->onSendingSignalingMessage(
          c.command, c.params,
          [&](const kivo::KivoSignalingParams& p) {
            ++successes;
            sameThread = std::this_thread::get_id() == self;
            beforeReturn = !returned;
            sameParams = p.requestId == c.params.requestId && p.channelId == c.params.channelId &&
                         p.fansId == c.params.fansId && p.data == c.params.data && p.timeout == c.params.timeout;
          },
          [&](const kivo::KivoSignalingParams&, const std::string&) { ++errors; });
      returned = true;
    });
    library.join();
    EXPECT_EQ(1, successes);
    EXPECT_EQ(0, errors);
    EXPECT_TRUE(sameThread);
    EXPECT_TRUE(beforeReturn);
    EXPECT_TRUE(sameParams);
    std::vector<pellum::test::FakeHostFrame> frames = HostFramesNow();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(504u, frames[0].command);
    EXPECT_EQ(c.payload, frames[0].payload);
    // Only the command, the channel and the size reach the log.
    for (const auto& line : hostlink_test::LogLines())
      EXPECT_EQ(std::string::npos, line.text.find("AAFhYmM=")) << line.text;
    EXPECT_TRUE(hostlink_test::LogContains(std::string("SendMsg: 504, command ") + c.command));
  }
}

TEST_F(LinkMicTest, IncomingSignallingReachesTheEngineAsItCame) {
  // The string is built with an explicit length of 7, so the embedded zero bytes stay part of the
  // data.
  const std::string bytes("\x00\x78\x9c\x00zz\x00", 7);
  // The push goes to onRecvSignalingMessage byte for byte, synchronously on whichever thread calls
  // OnRecvPush.
  mgr()->OnRecvPush(bytes);
  const auto received = engine->CallsOf("onRecvSignalingMessage");
  ASSERT_EQ(1u, received.size());
  EXPECT_EQ(bytes, received[0].args[0]);
  EXPECT_EQ("ui", received[0].thread);
  // On whatever thread calls it.
  std::thread other([&] {
    // The fake records each call with its thread's name, so naming this thread proves the call ran
    // here.
    pthread_setname_np(pthread_self(), "other");
    mgr()->OnRecvPush(bytes);
  });
  other.join();
  ASSERT_EQ(2u, engine->CallsOf("onRecvSignalingMessage").size());
  EXPECT_EQ(bytes, engine->CallsOf("onRecvSignalingMessage")[1].args[0]);
  EXPECT_EQ("other", engine->CallsOf("onRecvSignalingMessage")[1].thread);
}

TEST_F(LinkMicTest, IncomingPushIsLoggedBySizeOnly) {
  ASSERT_TRUE(Host().SendFrame(12, R"({"base64Data":"AAFhYmM="})"));
  ASSERT_TRUE(linkmic_test::WaitFor([] { return hostlink_test::LogContains("OnChannelMsgFromServer: 12, "); }));
  // The size logged is the length of the whole JSON payload, 25 characters, not the length of the
  // decoded data.
  EXPECT_TRUE(hostlink_test::LogContains("OnChannelMsgFromServer: 12, 25 bytes"));
  for (const auto& line : hostlink_test::LogLines())
    EXPECT_EQ(std::string::npos, line.text.find("AAFhYmM=")) << line.text;
}

TEST_F(LinkMicTest, LibraryLinesAndUsageRecords) {
  // Without this Logon the fired callbacks would reach no delegate.
  mgr()->Logon();  // registers the controller as the delegate
  ASSERT_TRUE(engine->Fire("event", [](kivo::KivoEngineDelegate& d) { d.onChannelIdUpdated("ch-new"); }));
  EXPECT_EQ("ch-new", controller()->channelId());
  // The library's log line is forwarded to the log under the "[kivo log]:" prefix.
  ASSERT_TRUE(engine->Fire("log", [](kivo::KivoEngineDelegate& d) { d.onKivoLog("a line\n"); }));
  EXPECT_TRUE(hostlink_test::LogContains("[kivo log]: a line"));
}

// Decoding succeeds only when the payload is JSON with a string base64Data that decodes to at
// least one byte. An empty string, a missing key, a number, invalid base64, truncated JSON or an
// empty payload all fail and leave the output empty.
TEST(LinkLivePush, OnlyNonEmptyDecodedBytesGoToTheLibrary) {
  struct Case {
    const char* payload;
    bool ok;
    std::string bytes;
  };
  const Case cases[] = {
      {R"({"base64Data":"AAFhYmM="})", true, std::string("\x00\x01" "abc", 5)},
      {R"({"base64Data":""})", false, ""},
      {R"({"other":"AAFhYmM="})", false, ""},
      {R"({"base64Data":5})", false, ""},
      {R"({"base64Data":"!!not base64"})", false, ""},
      {R"({"base64Data":"AAFh)", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    std::string bytes;
    EXPECT_EQ(c.ok, linkmic::DecodeLinkLivePush(c.payload, &bytes));
    EXPECT_EQ(c.bytes, bytes);
  }
}
