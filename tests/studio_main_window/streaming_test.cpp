// The built studio streaming its scene to a local nginx-rtmp: the live road,
// the failure, reconnect and stream-delay paths, rescaling and the
// simple-mode handler.
#include <gtest/gtest.h>

#include <thread>

#include "media_probe.h"
#include "streaming_fixture.h"

namespace {
using namespace stream_test;
using namespace std::chrono_literals;

// The live road: start through the window's action, 10 s, stop; the live has
// then ended and the studio ends itself.
TEST_F(StreamingTest, StreamsTenSecondsToNginxAndEndsTheLive) {
  Profile();
  WriteProfileFile("streamEncoder.json", R"({"bitrate": 900, "keyint_sec": 1, "preset": "veryfast"})");
  outputs_test::NginxRtmpServer nginx(home_ + "/nginx");
  ASSERT_TRUE(nginx.Start());
  auto p = Start("stream-start,wait:10500,stream-stop", {StreamUrl(nginx)});
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  nginx.Stop();
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("Streaming started.")) << log;
  EXPECT_NE(std::string::npos, log.find("==== Streaming Start"));
  EXPECT_NE(std::string::npos, log.find("==== Streaming Stop"));
  EXPECT_NE(std::string::npos, log.find("rtmp connect result: 0"));
  // streamEncoder.json reaches the streaming encoder as it is.
  EXPECT_NE(std::string::npos, log.find("bitrate 900, keyint 25")) << log;
  EXPECT_NE(std::string::npos, log.find("StopStreamingNotify")) << "the ended live hands over";
  EXPECT_EQ(std::string::npos, log.find("output message:")) << "a clean stop shows no box";
  // While live: profile menu locked, start hidden, stop and pause shown.
  const std::string live = NthLine(log, "started state: ", 0);
  EXPECT_NE(std::string::npos, live.find("streaming=1 recording=0 delay=0 profileMenu=0 start=0 stop=1 pause=1"))
      << live;
  // The live label shows the "in streaming" text of the studio's language.
  EXPECT_TRUE(live.find("label='直播中'") != std::string::npos || live.find("label='Live'") != std::string::npos)
      << live;
  // Ended: start shown again, the others hidden, the profile menu unlocked.
  const std::string ended = StoppedState(log);
  EXPECT_NE(std::string::npos, ended.find("streaming=0 recording=0 delay=0 profileMenu=1 start=1 stop=0 pause=0 restart=0"))
      << ended;
  EXPECT_NE(std::string::npos, log.find("Rtmp service config: ")) << log;
  EXPECT_NE(std::string::npos, log.find("rtmp://127.0.0.1:" + std::to_string(nginx.port()) + "/live/***"));
  // service.json: the push address as the host gave it, under an rtmp_custom service.
  const std::string service = ReadFile(Brisko() + "/basic/profiles/未命名/service.json");
  EXPECT_NE(std::string::npos, service.find("\"rtmp_custom\"")) << service;
  EXPECT_NE(std::string::npos, service.find("\"upload_url\"")) << service;
  EXPECT_EQ(std::string::npos, log.find(kKey)) << "stream key in the log";
  const auto probe = outputs_test::ProbeMedia(nginx.RecordingPath(kKey));
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_EQ("h264", probe.video_codec);
  EXPECT_EQ("aac", probe.audio_codec);
  EXPECT_EQ(640, probe.width);
  EXPECT_EQ(360, probe.height);
  EXPECT_GE(probe.duration, 9.0);
}

struct RefusedCase {
  const char* name;
  bool server;      // nginx runs (and refuses the unknown application)
  const char* app;
  int code;         // connect result and stop code
};

class RefusedStreamTest : public StreamingTest, public ::testing::WithParamInterface<RefusedCase> {};

// A start the server never accepts: the connect callback's transmission-failed
// dialog tells the user (no second box), the controls return to "not
// streaming", and since the live never started the studio stays open.
TEST_P(RefusedStreamTest, EndsInTheFailurePathAndResetsTheControls) {
  const RefusedCase& c = GetParam();
  Profile();
  outputs_test::NginxRtmpServer nginx(home_ + "/nginx");
  int port = outputs_test::FreeLoopbackPort();
  if (c.server) {
    ASSERT_TRUE(nginx.Start());
    port = nginx.port();
  }
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/" + c.app + "/" + kKey;
  auto p = Start("stream-start,output-state,close", {"--rtmp_url=" + Encoded(url)});
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const std::string code = std::to_string(c.code);
  EXPECT_EQ(std::string::npos, log.find("==== Streaming Start")) << log;
  EXPECT_NE(std::string::npos, log.find("rtmp connect result: " + code)) << log;
  EXPECT_NE(std::string::npos, log.find("stream stopped with code " + code)) << log;
  EXPECT_NE(std::string::npos, log.find("Streaming stoped with msg: ")) << log;
  EXPECT_NE(std::string::npos, log.find("transmission failed dialog shown")) << log;
  EXPECT_EQ(std::string::npos, log.find("output message: Output.ConnectFail.Title"));
  EXPECT_EQ(std::string::npos, log.find("StopStreamingNotify")) << "never started: the studio stays";
  const std::string after = OutputState(log, 0);
  EXPECT_NE(std::string::npos, after.find("streaming=0 recording=0 delay=0 profileMenu=1 start=1")) << after;
  EXPECT_EQ(after.substr(after.find(':')), StoppedState(log).substr(StoppedState(log).find(':'))) << log;
  EXPECT_EQ(std::string::npos, log.find(kKey));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedStreamTest,
                         ::testing::Values(RefusedCase{"no_server", false, "live", -2},
                                           RefusedCase{"unknown_application", true, "nosuchapp", -3}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The user has another scene's tab selected when the server goes: the
// switch-scene button it showed goes with the live.
TEST_F(StreamingTest, ServerVanishingMidStreamReconnectsAsConfiguredThenStops) {
  Profile();
  outputs_test::NginxRtmpServer nginx(home_ + "/nginx");
  ASSERT_TRUE(nginx.Start());
  auto p = Start("scene-add:Other,stream-start,until-log:Streaming started.,tab-select:Other,output-state",
                 {StreamUrl(nginx)});
  ASSERT_TRUE(WaitUntil([&] { return Log().find("==== Streaming Start") != std::string::npos; }, limit_.Left()))
      << Log();
  // Once data went out, failed reconnects show no push failure notice, so the
  // disconnect's own message box is the one the user gets.
  ASSERT_TRUE(WaitUntil([&] { return Log().find("rtmp data went out") != std::string::npos; }, limit_.Left())) << Log();
  ASSERT_TRUE(WaitUntil([&] { return Log().find("output state: ") != std::string::npos; }, limit_.Left())) << Log();
  EXPECT_NE(std::string::npos, OutputState(Log(), 0).find("stop=0 pause=0")) << Log();
  EXPECT_NE(std::string::npos, OutputState(Log(), 0).find("switch=1")) << Log();
  nginx.Kill();
  ASSERT_TRUE(WaitUntil([&] { return Log().find("==== Streaming Stop") != std::string::npos; }, limit_.Left()))
      << Log();
  // The stop's message box is logged after the stop line.
  WaitUntil([&] { return Log().find("stopped state: ") != std::string::npos; }, limit_.Left());
  const std::string log = Log();
  EXPECT_EQ(2u, Count(log, "Reconnecting in")) << log;  // MaxRetries=2
  EXPECT_NE(std::string::npos, log.find("stream stopped with code"));
  EXPECT_NE(std::string::npos, log.find("output message: Output.ConnectFail.Title / Output.ConnectFail.Disconnected"))
      << log;
  EXPECT_EQ(std::string::npos, log.find("push failure notice opened")) << log;
  // A disconnect does not hand over: the studio stays open with start shown.
  EXPECT_EQ(std::string::npos, log.find("StopStreamingNotify"));
  EXPECT_NE(std::string::npos, StoppedState(log).find("streaming=0 recording=0 delay=0 profileMenu=1 start=1 stop=0"))
      << log;
  EXPECT_NE(std::string::npos, StoppedState(log).find("switch=0")) << log;
  p->Signal(SIGTERM);
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  EXPECT_EQ(std::string::npos, Log().find(kKey));
}

// An audio desync while streaming stops the push, resets the audio and
// pushes again. Only a desync line right after that reset is the reset's own
// echo: one that comes later (here past the echo window at a twentieth of its
// time) is answered in the same way, however many came before.
TEST_F(StreamingTest, AnAudioDesyncWellAfterADesyncRestartRestartsThePushAgain) {
  Profile();
  outputs_test::NginxRtmpServer nginx(home_ + "/nginx");
  ASSERT_TRUE(nginx.Start());
  const std::string restart = "desync,until-log:stream restart after audio desync,until-log:Streaming started.,";
  auto p = Start("stream-start,until-log:Streaming started.," + restart + "wait:2000," + restart + "stream-stop",
                 {StreamUrl(nginx)}, {{"SORVI_TASK_POOL_TIME_SCALE", "0.05"}});
  ASSERT_TRUE(p->Wait(limit_.Left())) << p->Report();
  EXPECT_EQ(0, p->exit_code());
  nginx.Stop();
  const std::string log = Log();
  // The second desync: notice, stop, audio reset, new push, in this order.
  const size_t first = log.find("test action: desync");
  ASSERT_NE(std::string::npos, first) << log;
  const size_t second = log.find("test action: desync", first + 1);
  ASSERT_NE(std::string::npos, second) << log;
  const std::string after = log.substr(second);
  const size_t notice = after.find("warning:NotifyAudioDesyncError");
  const size_t stopped = after.find("==== Streaming Stop", notice);
  const size_t reset = after.find("audio reset:", stopped);
  const size_t pushed = after.find("==== Streaming Start", reset);
  ASSERT_NE(std::string::npos, notice) << after;
  ASSERT_NE(std::string::npos, stopped) << after;
  ASSERT_NE(std::string::npos, reset) << after;
  ASSERT_NE(std::string::npos, pushed) << after;
  EXPECT_EQ(std::string::npos, after.substr(0, pushed).find("no further reset")) << after;
}

// A stream delay: the delay menu appears on the stream button, the profile
// stays locked through the delay, and the stop clears the menu.
TEST_F(StreamingTest, StreamDelayShowsTheDelayMenuAndStopsAfterTheDelay) {
  Profile("[Output]\nDelayEnable=true\nDelaySec=2\nDelayPreserve=false\n");
  outputs_test::NginxRtmpServer nginx(home_ + "/nginx");
  ASSERT_TRUE(nginx.Start());
  auto p = Start("stream-start,output-state,until-log:Streaming started.,output-state,stream-stop,output-state",
                 {StreamUrl(nginx)});
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  nginx.Stop();
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("StopStreamingNotify"));
  EXPECT_NE(std::string::npos, log.find("stream delay starting: 2 s")) << log;
  EXPECT_NE(std::string::npos, log.find("stream delay stopping: 2 s")) << log;
  const std::string delaying = OutputState(log, 0);
  EXPECT_NE(std::string::npos, delaying.find("delay=1 profileMenu=0")) << delaying;
  EXPECT_NE(std::string::npos, delaying.find("delayMenu=1")) << delaying;
  const std::string stopping = OutputState(log, 2);
  EXPECT_NE(std::string::npos, stopping.find("streaming=1")) << "still sending the delayed part: " << stopping;
  // The delayed stop arrives after the delay; the live has then ended.
  const std::string stopped = StoppedState(log);
  EXPECT_NE(std::string::npos, stopped.find("streaming=0 recording=0 delay=0 profileMenu=1")) << stopped;
  EXPECT_NE(std::string::npos, stopped.find("delayMenu=0")) << stopped;
  const auto probe = outputs_test::ProbeMedia(nginx.RecordingPath(kKey));
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_EQ("h264", probe.video_codec);
}

// Rescaled stream and a TrackIndex outside 1-4: the stream has the rescaled
// size and its audio comes from track 1.
TEST_F(StreamingTest, RescaleAndAnOutOfRangeTrackIndex) {
  Profile("[AdvOut]\nRescale=true\nRescaleRes=480x270\nTrackIndex=9\n");
  outputs_test::NginxRtmpServer nginx(home_ + "/nginx");
  ASSERT_TRUE(nginx.Start());
  auto p = Start("stream-start,wait:4000,force-stop,close-when-idle", {StreamUrl(nginx)});
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  nginx.Stop();
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("TrackIndex 9 is outside 1-4")) << log;
  const auto probe = outputs_test::ProbeMedia(nginx.RecordingPath(kKey));
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_EQ(480, probe.width);
  EXPECT_EQ(270, probe.height);
  EXPECT_EQ("aac", probe.audio_codec);
}

// The simple-mode handler streams and records with its own encoders.
TEST_F(StreamingTest, SimpleOutputHandlerStreamsAndRecords) {
  Profile("[SimpleOutput]\nFilePath=" + home_ + "/rec\nRecFormat=mkv\nRecQuality=Small\nVBitrate=800\n");
  outputs_test::NginxRtmpServer nginx(home_ + "/nginx");
  ASSERT_TRUE(nginx.Start());
  auto p = Start("simple-outputs,stream-start,record-start,wait:5000,record-stop,wait:2000,force-stop,"
                 "close-when-idle",
                 {StreamUrl(nginx)});
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  nginx.Stop();
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("simple output handler in use")) << log;
  // The recording stopped while the stream ran: the profile stays locked.
  const std::string recordingStopped = NthLine(log, "recording stopped state: ", 0);
  EXPECT_NE(std::string::npos, recordingStopped.find("streaming=1 recording=0 delay=0 profileMenu=0")) << log;
  const auto stream = outputs_test::ProbeMedia(nginx.RecordingPath(kKey));
  ASSERT_TRUE(stream.ok) << stream.error;
  EXPECT_EQ("h264", stream.video_codec);
  EXPECT_EQ("aac", stream.audio_codec);
  const std::string file = OnlyFileIn(home_ + "/rec");
  ASSERT_FALSE(file.empty()) << log;
  EXPECT_EQ(".mkv", fs::path(file).extension());
  const auto record = outputs_test::ProbeMedia(file);
  ASSERT_TRUE(record.ok) << record.error;
  EXPECT_EQ("h264", record.video_codec);
  EXPECT_EQ("aac", record.audio_codec);
  EXPECT_GE(record.duration, 3.0);
}

}  // namespace
