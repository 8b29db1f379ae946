// The RTMP stream output against a real nginx-rtmp server on loopback.
#include <gtest/gtest.h>

#include <filesystem>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <util/platform.h>

#include "media_probe.h"
#include "nginx_rtmp_server.h"
#include "obs-additions.h"
#include "obs_test_env.h"
#include "output_watcher.h"

using namespace std::chrono_literals;

namespace outputs_test {
namespace {

std::atomic<int> g_connect_calls{0};
std::atomic<int> g_connect_result{1};
std::atomic<int> g_sendstatus_ok{0};
std::atomic<int> g_sendstatus_fail{0};
std::atomic<int> g_video_gather{0};
std::atomic<int> g_audio_gather{0};
std::atomic<int> g_video_encode{0};
std::atomic<int> g_audio_encode{0};
std::atomic<uint64_t> g_gather_latency_ns{0};
std::atomic<int> g_frame_lag_reports{0};

void OnConnect(int result) {
  g_connect_result = result;
  ++g_connect_calls;
}
void OnSendStatus(int status) { ++(status ? g_sendstatus_ok : g_sendstatus_fail); }
void OnVideoGather(uint64_t ts) {
  ++g_video_gather;
  g_gather_latency_ns = os_gettime_ns() - ts;
}
void OnAudioGather(uint64_t) { ++g_audio_gather; }
void OnVideoEncode(uint64_t) { ++g_video_encode; }
void OnAudioEncode(uint64_t) { ++g_audio_encode; }
void OnFrameLag(int, double) { ++g_frame_lag_reports; }

void ResetCounters() {
  g_connect_calls = 0;
  g_connect_result = 1;
  g_sendstatus_ok = g_sendstatus_fail = 0;
  g_video_gather = g_audio_gather = g_video_encode = g_audio_encode = 0;
  g_frame_lag_reports = 0;
}

// A stream output with its encoders and a custom service.
class Stream {
 public:
  Stream(const std::string& server, const std::string& key, obs_data_t* output_settings = nullptr) {
    ObsData s;
    obs_data_set_string(s.p, "server", server.c_str());
    obs_data_set_string(s.p, "key", key.c_str());
    service = obs_service_create("rtmp_custom", "test service", s.p, nullptr);
    video = CreateX264("stream video", 2500);
    audio = CreateAac("stream audio");
    output = obs_output_create("rtmp_output", "test stream", output_settings, nullptr);
    obs_output_set_video_encoder(output, video);
    obs_output_set_audio_encoder(output, audio, 0);
    obs_output_set_service(output, service);
    obs_output_set_rtmp_connect_callback(output, OnConnect);
    obs_output_set_rtmp_sendstatus_callback(output, OnSendStatus);
    obs_output_set_video_gather_callback(output, OnVideoGather);
    obs_output_set_audio_gather_callback(output, OnAudioGather);
    obs_output_set_video_encode_callback(output, OnVideoEncode);
    obs_output_set_audio_encode_callback(output, OnAudioEncode);
    obs_output_set_rtmp_frame_lag_callback(output, OnFrameLag);
    watcher = std::make_unique<OutputWatcher>(output);
  }
  ~Stream() {
    if (obs_output_active(output)) {
      obs_output_force_stop(output);
      int code;
      watcher->WaitStop(10s, &code);
    }
    watcher.reset();
    obs_output_release(output);
    obs_encoder_release(video);
    obs_encoder_release(audio);
    obs_service_release(service);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  obs_service_t* service = nullptr;
  obs_encoder_t* video = nullptr;
  obs_encoder_t* audio = nullptr;
  obs_output_t* output = nullptr;
  std::unique_ptr<OutputWatcher> watcher;
};

class RtmpOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartObs());
    ShowPattern(PatternSettings{});
    ResetCounters();
  }
};

TEST_F(RtmpOutputTest, StreamsTenSecondsThatNginxRecords) {
  TempDir dir;
  NginxRtmpServer nginx(dir.path());
  ASSERT_TRUE(nginx.Start()) << nginx.ErrorLog();
  const std::string key = "sorvi-secret-key-4711";
  ObsData settings;
  obs_data_set_int(settings.p, "stats_interval_ms", 2000);
  Stream stream(nginx.Url("live"), key, settings.p);

  ASSERT_TRUE(obs_output_start(stream.output)) << obs_output_get_last_error(stream.output);
  ASSERT_TRUE(stream.watcher->WaitStart(30s));
  EXPECT_EQ(g_connect_result, 0);
  // Ten seconds from the first packet on the wire.
  for (int i = 0; i < 400 && g_sendstatus_ok == 0; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(g_sendstatus_ok, 1);
  std::this_thread::sleep_for(10300ms);
  // libobs goes on handing pictures to the output, and counting them, while
  // it drains and closes after the stop time; the output writes none of
  // those. What it sent lies between the count at the stop and the last.
  const uint32_t total_at_stop = obs_get_total_frames(stream.output);
  obs_output_stop(stream.output);
  int code = -100;
  ASSERT_TRUE(stream.watcher->WaitStop(15s, &code));
  EXPECT_EQ(code, OBS_OUTPUT_SUCCESS);

  const uint32_t total = obs_get_total_frames(stream.output);
  const uint32_t dropped = obs_get_total_dropped_frames(stream.output);
  // A starved machine may drop pictures to keep the stream live; they must
  // show in the counter (checked against the recording below), and stay few.
  EXPECT_LE(dropped, total / 10);
  EXPECT_GE(obs_get_total_drawn_frames(stream.output), total);
  EXPECT_EQ(g_connect_calls, 1);
  EXPECT_EQ(g_sendstatus_ok, 1);
  EXPECT_EQ(g_sendstatus_fail, 0);
  // Every sent picture was gathered and encoded first.
  EXPECT_GE(uint32_t(g_video_gather), total);
  EXPECT_GE(uint32_t(g_video_encode) + 2, total);
  EXPECT_GT(g_audio_gather, 100);
  EXPECT_GT(g_audio_encode, 100);
  EXPECT_GT(g_gather_latency_ns.load(), 0u);
  EXPECT_GE(g_frame_lag_reports, 3);
  nginx.Stop();

  MediaProbe probe = ProbeMedia(nginx.RecordingPath(key));
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_EQ(probe.video_codec, "h264");
  EXPECT_EQ(probe.width, 1280);
  EXPECT_EQ(probe.height, 720);
  EXPECT_EQ(probe.audio_codec, "aac");
  EXPECT_EQ(probe.sample_rate, 48000);
  EXPECT_EQ(probe.channels, 2);
  EXPECT_GE(probe.duration, 9.0);
  const double sent_by_stop = double(total_at_stop) - double(dropped);
  const double handed_over = double(total - dropped);
  EXPECT_GE(double(probe.video_frames), 0.98 * sent_by_stop)
      << "total at the stop " << total_at_stop << ", at the end " << total << ", dropped " << dropped;
  EXPECT_LE(double(probe.video_frames), 1.02 * handed_over)
      << "total at the stop " << total_at_stop << ", at the end " << total << ", dropped " << dropped;

  for (const std::string& line : LogLines())
    EXPECT_EQ(line.find(key), std::string::npos) << "stream key in the log: " << line;
}

TEST_F(RtmpOutputTest, ReportsUnreachableServerAndRejectedApplication) {
  struct Case {
    const char* name;
    bool server_up;
    const char* app;
    int expected;
  };
  const Case cases[] = {
      {"nothing listening", false, "live", -2},
      {"unknown application", true, "nosuchapp", -3},
  };
  TempDir dir;
  NginxRtmpServer nginx(dir.path());
  ASSERT_TRUE(nginx.Start()) << nginx.ErrorLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetCounters();
    std::string url = c.server_up ? nginx.Url(c.app)
                                  : "rtmp://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/" + c.app;
    Stream stream(url, "key");
    ASSERT_TRUE(obs_output_start(stream.output));
    int code = 0;
    ASSERT_TRUE(stream.watcher->WaitStop(15s, &code));
    EXPECT_EQ(code, c.expected);
    EXPECT_EQ(g_connect_result, c.expected);
    EXPECT_EQ(g_connect_calls, 1);
    EXPECT_EQ(stream.watcher->starts(), 0);
    EXPECT_FALSE(obs_output_active(stream.output));
  }
}

// A push address from outside whose server answers but whose scheme is not
// RTMP(S) is refused as unreachable; nothing is written locally.
TEST_F(RtmpOutputTest, OpensOnlyRtmpAddresses) {
  TempDir dir;
  NginxRtmpServer nginx(dir.path());
  ASSERT_TRUE(nginx.Start()) << nginx.ErrorLog();
  const std::string authority = "127.0.0.1:" + std::to_string(nginx.port());
  const std::string target = dir.path() + "/pushed.flv";
  const std::string cases[] = {
      "file://" + authority + target,
      "FILE://" + authority + target,
      "tcp://" + authority + "/live",
      "http://" + authority + "/live",
      "pipe://" + authority + "/1",
  };
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    ResetCounters();
    Stream stream(url, "k");
    ASSERT_TRUE(obs_output_start(stream.output));
    int code = 0;
    ASSERT_TRUE(stream.watcher->WaitStop(15s, &code));
    EXPECT_EQ(code, OBS_OUTPUT_CONNECT_FAILED);
    EXPECT_EQ(g_connect_result, -2);
    EXPECT_EQ(stream.watcher->starts(), 0);
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    EXPECT_EQ(std::string::npos, entry.path().string().find("pushed")) << entry.path();
  nginx.Stop();
}

TEST_F(RtmpOutputTest, ReconnectsWhenTheServerVanishesAndGivesUpAfterRetries) {
  TempDir dir;
  NginxRtmpServer nginx(dir.path());
  ASSERT_TRUE(nginx.Start()) << nginx.ErrorLog();
  const int port = nginx.port();
  Stream stream(nginx.Url("live"), "reconnecting");
  obs_output_set_reconnect_settings(stream.output, 2, 1);
  ASSERT_TRUE(obs_output_start(stream.output));
  ASSERT_TRUE(stream.watcher->WaitStart(30s));
  for (int i = 0; i < 400 && g_sendstatus_ok == 0; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(g_sendstatus_ok, 1);

  nginx.Kill();
  int timeout_sec = -1;
  ASSERT_TRUE(stream.watcher->WaitReconnect(30s, &timeout_sec));
  EXPECT_EQ(timeout_sec, 1);
  EXPECT_GE(g_sendstatus_fail, 1);
  ASSERT_TRUE(nginx.Start(port)) << nginx.ErrorLog();
  ASSERT_TRUE(stream.watcher->WaitReconnectSuccess(30s));
  EXPECT_TRUE(obs_output_active(stream.output));
  for (int i = 0; i < 400 && g_sendstatus_ok < 2; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(g_sendstatus_ok, 2);

  // Gone for good: the two retries run out and the output stops by itself
  // (the success above started the count afresh).
  nginx.Kill();
  int code = 0;
  ASSERT_TRUE(stream.watcher->WaitStop(60s, &code));
  EXPECT_EQ(code, OBS_OUTPUT_DISCONNECTED);
  EXPECT_EQ(stream.watcher->reconnects(), 1 + 2);
  EXPECT_FALSE(obs_output_active(stream.output));
}

// A retry that libobs's reconnect thread cannot start (here: the video
// encoder's new settings make x264 refuse to open) still counts: after the last retry
// the output stops with "disconnected" instead of reconnecting for ever.
TEST_F(RtmpOutputTest, RetryThatCannotStartStillEndsInAFinalStop) {
  TempDir dir;
  NginxRtmpServer nginx(dir.path());
  ASSERT_TRUE(nginx.Start()) << nginx.ErrorLog();
  Stream stream(nginx.Url("live"), "refused-retry");
  obs_output_set_reconnect_settings(stream.output, 1, 1);
  ASSERT_TRUE(obs_output_start(stream.output));
  ASSERT_TRUE(stream.watcher->WaitStart(30s));
  for (int i = 0; i < 400 && g_sendstatus_ok == 0; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(g_sendstatus_ok, 1);

  nginx.Kill();
  int timeout_sec = -1;
  ASSERT_TRUE(stream.watcher->WaitReconnect(30s, &timeout_sec));
  ObsData refused;
  obs_data_set_string(refused.p, "x264opts", "crop-rect=5000,0,0,0");
  obs_additions_encoder_update(stream.video, refused.p);
  int code = 0;
  ASSERT_TRUE(stream.watcher->WaitStop(40s, &code));
  EXPECT_EQ(code, OBS_OUTPUT_DISCONNECTED);
  EXPECT_FALSE(obs_output_active(stream.output));
  EXPECT_FALSE(obs_output_reconnecting(stream.output));
}

TEST_F(RtmpOutputTest, ForceStopWhileConnectingToASilentServerReturnsAtOnce) {
  // A listener that accepts and never answers the RTMP handshake.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  listen(fd, 4);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> held;
  {
    // The output's own network time-out is an hour: only the stop can end
    // its wait for the handshake within the test's time-out.
    ObsData settings;
    obs_data_set_int(settings.p, "timeout_sec", 3600);
    Stream stream("rtmp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/live", "k", settings.p);
    ASSERT_TRUE(obs_output_start(stream.output));
    // Stop once the output has reached the listener.
    pollfd pfd = {fd, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 30000), 1);
    held.push_back(accept(fd, nullptr, nullptr));
    obs_output_force_stop(stream.output);
    int code = -100;
    ASSERT_TRUE(stream.watcher->WaitStop(60s, &code));
    EXPECT_EQ(g_connect_calls, 0);
    EXPECT_EQ(stream.watcher->starts(), 0);
  }
  for (int c : held) close(c);
  close(fd);
}

}  // namespace
}  // namespace outputs_test
