// The microphone path with a real audio server: a private PulseAudio daemon of the test's own
// stands in for the desktop's: a null sink is the default sink, its monitor the default source,
// and a player of the test's own plays a sine into it. Without external audio the engine records
// from the server, and the answerer hears the sine.
#include "kivo_audio_path.h"
#include "kivo_log.h"
#include "kivo_media_engine_impl.h"
#include "kivo_timing.h"
#include "recording_sinks.h"
#include "webrtc_answerer.h"
#include "turn_fixture.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

extern char** environ;

using namespace kivo;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

// The offer goes out once gathering ends, at the latest when the gathering
// time-out ends it (a TURN allocation that never answers); a wait no longer
// than that time-out races it on a loaded machine.
static std::chrono::milliseconds OfferBound() {
  // The gathering time-out plus a 20 s margin.
  return KivoGetTiming().gatheringTimeout + std::chrono::seconds(20);
}

namespace {

// Returns true only when a server accepts a stream connection on the socket path. The zeroed
// address and the size - 1 copy keep sun_path terminated, and the socket is closed either way.
bool CanConnect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// pulseaudio in the foreground with a configuration of its own; stopped with the object.
class PrivatePulse {
 public:
  // Makes a temporary directory and writes a configuration there: the native protocol on a socket
  // in that directory with anonymous access, a null sink named speaker as the default sink, and
  // its monitor as the default source. It then spawns the daemon with only that file (-n -F), in
  // the foreground and never exiting when idle. HOME and XDG_RUNTIME_DIR point into the directory
  // so the daemon keeps away from the user's own. On any failure pid_ stays -1 and the test skips.
  PrivatePulse() {
    char dirTemplate[] = "/tmp/kivo-pulse-XXXXXX";
    if (!mkdtemp(dirTemplate)) return;
    dir_ = dirTemplate;
    socket_ = dir_ + "/native";
    std::ofstream(dir_ + "/default.pa") << "load-module module-native-protocol-unix socket=" << socket_
                                        << " auth-anonymous=1\n"
                                        << "load-module module-null-sink sink_name=speaker\n"
                                        << "set-default-source speaker.monitor\nset-default-sink speaker\n";
    const std::string home = "HOME=" + dir_, runtime = "XDG_RUNTIME_DIR=" + dir_;
    std::vector<std::string> args{"/usr/bin/pulseaudio", "-n", "-F", dir_ + "/default.pa", "--daemonize=no",
                                  "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr", "--log-level=0"};
    std::vector<char*> argv;
    // argv and envp point into args and env, which stay alive through posix_spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env{home, runtime, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (access(args[0].c_str(), X_OK) != 0 || posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()))
      pid_ = -1;
  }
  ~PrivatePulse() {
    if (pid_ > 0) {
      // Sends SIGTERM, then waitpid reaps the daemon so it does not linger as a zombie before the
      // directory is removed.
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  bool started() const { return pid_ > 0; }
  // Waits until the server takes connections (bounded).
  bool waitReady(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (CanConnect(socket_)) return true;
      // A daemon that has already exited is reaped here, and pid_ is cleared so the destructor
      // signals no reused pid.
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // The form PULSE_SERVER takes: unix: followed by the socket path.
  std::string server() const { return "unix:" + socket_; }

 private:
  std::string dir_, socket_;
  pid_t pid_ = -1;
};

// Keeps the first local description and candidates and ignores later reports. Counts audio frame
// hooks: type 3 in hooks[0], every other type in hooks[1].
class CountingHandler : public KivoMediaEngineHandler {
 public:
  void onLocalSdpCandidatesReady(const KivoSdpInfo& sdp, const std::vector<KivoCandidateInfo>& c, int32_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    // The comma expression makes all three assignments only while have is false.
    if (!have) have = true, sdpInfo = sdp, candidates = c;
    cond.notify_all();
  }
  void onAudioFrameProcess(int32_t type, int16_t*, int32_t, int32_t, bool) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++hooks[type == 3 ? 0 : 1];
  }
  std::mutex mutex;
  std::condition_variable cond;
  bool have = false;
  KivoSdpInfo sdpInfo;
  std::vector<KivoCandidateInfo> candidates;
  int hooks[2] = {0, 0};
};

}  // namespace

TEST(MediaAudioMicrophone, ThePrivateServersSineReachesTheAnswerer) {
  PrivatePulse pulse;
  if (!pulse.started()) GTEST_SKIP() << "no pulseaudio program";
  ASSERT_TRUE(pulse.waitReady(10s));
  // PULSE_SERVER sends every PulseAudio client in the process, the player and the engine alike, to
  // the private server.
  setenv("PULSE_SERVER", pulse.server().c_str(), 1);
  gst_init(nullptr, nullptr);
  // A live 440 Hz sine at half volume, played into the server's default sink, speaker.
  GstElement* player =
      gst_parse_launch("audiotestsrc is-live=true wave=sine freq=440 volume=0.5 ! audioconvert ! pulsesink", nullptr);
  ASSERT_NE(player, nullptr);
  ASSERT_NE(gst_element_set_state(player, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  // Stops the player on every exit, assertion failures included. The element goes to NULL before
  // its last reference is dropped, as GStreamer requires.
  struct StopPlayer {
    GstElement* p;
    ~StopPlayer() {
      gst_element_set_state(p, GST_STATE_NULL);
      gst_object_unref(p);
    }
  } stopPlayer{player};
  RecordingSinks sinks(KIVO_INFO);
  CountingHandler handler;
  auto engine = std::make_unique<KivoMediaEngineImpl>();
  engine->registerHandler(&handler);
  // false means no external audio, so the engine records from the server's default source.
  ASSERT_EQ(engine->init(false), 0);
  KivoPeerConnectionConfig config;
  config.turnServers = {SharedTurn()};
  config.ns = 3;
  ASSERT_TRUE(engine->createPeerConnection(config));
  KivoAudioPath* audio = engine->audioPath();
  EXPECT_TRUE(audio->hasMicrophoneElement());
  // The private server's only source is the speaker's monitor, and exactly one recording device is
  // expected.
  EXPECT_EQ(audio->recordingDeviceCount(), 1);
  EXPECT_TRUE(sinks.linesWith("no microphone").empty());
  EXPECT_TRUE(sinks.linesWith("no audio output device").empty());
  engine->createOffer();
  {
    std::unique_lock<std::mutex> lock(handler.mutex);
    // Waits for the first local description with its candidates.
    ASSERT_TRUE(handler.cond.wait_for(lock, OfferBound(), [&] { return handler.have; }));
  }
  WebRtcAnswerer answerer({{config.turnServers[0]}});
  KivoSdpInfo answer;
  std::vector<KivoCandidateInfo> candidates;
  ASSERT_TRUE(answerer.answer(handler.sdpInfo.sdp, handler.candidates, &answer, &candidates));
  engine->setRemoteSdpCandidates(answer, candidates);
  ASSERT_TRUE(audio->waitForSending(10s));
  // At least 2 s of audio must reach the answerer within 20 s. On failure, the hook counts and the
  // seconds heard are printed.
  ASSERT_TRUE(answerer.waitForReceivedSeconds(2.0, 20s))
      << "hooks " << handler.hooks[0] << "/" << handler.hooks[1] << ", heard " << answerer.receivedAudio().seconds;
  const auto heard = answerer.receivedAudio();
  // The answerer's strongest frequency must be within 9 Hz of the 440 Hz sine.
  EXPECT_NEAR(heard.frequencyHz, 440, 9);
  EXPECT_GT(heard.peak, 0);
  {
    std::lock_guard<std::mutex> lock(handler.mutex);
    EXPECT_GT(handler.hooks[0], 100);
    // More than 100 type-3 hooks are expected, and the two kinds are never more than one apart, so
    // they are called in step.
    EXPECT_NEAR(handler.hooks[0], handler.hooks[1], 1);
  }
  // The host's blocks are not taken while the microphone records.
  EXPECT_TRUE(sinks.linesWith("RecordedDataIsAvailable fail").empty());
  engine->unRegisterHandler();
  engine.reset();
  unsetenv("PULSE_SERVER");
}

namespace {

// Records a PulseAudio source (mono, 48 kHz) from the test's side.
class SourceRecorder {
 public:
  // Builds pulsesrc on the named device, converted to mono S16LE at 48 kHz, into an appsink. Each
  // new sample is pulled, mapped and appended as map.size / 2 samples of two bytes each. The +
  // turns the lambda into a plain function pointer for G_CALLBACK, with this as user data. The
  // sink reference from gst_bin_get_by_name is dropped once connected, since the pipeline holds
  // its own.
  explicit SourceRecorder(const std::string& device) {
    const std::string launch = "pulsesrc device=" + device +
                               " ! audioconvert ! audioresample ! "
                               "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved ! "
                               "appsink name=out sync=false emit-signals=true";
    pipeline_ = gst_parse_launch(launch.c_str(), nullptr);
    if (!pipeline_) return;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
    g_signal_connect(sink, "new-sample", G_CALLBACK(+[](GstElement* s, gpointer self) -> GstFlowReturn {
                       GstSample* sample = nullptr;
                       g_signal_emit_by_name(s, "pull-sample", &sample);
                       if (!sample) return GST_FLOW_OK;
                       GstMapInfo map;
                       GstBuffer* buffer = gst_sample_get_buffer(sample);
                       if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                         static_cast<SourceRecorder*>(self)->add(reinterpret_cast<const int16_t*>(map.data),
                                                                 map.size / 2);
                         gst_buffer_unmap(buffer, &map);
                       }
                       gst_sample_unref(sample);
                       return GST_FLOW_OK;
                     }),
                     this);
    gst_object_unref(sink);
    // started() is true only if the pipeline did not refuse PLAYING.
    started_ = gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  }
  ~SourceRecorder() {
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
  bool started() const { return started_; }
  // Waits for `samples` samples from the first one above `threshold` on (the sound's onset).
  bool waitForSound(int16_t threshold, size_t samples, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, timeout, [&] {
      onset_ = std::find_if(samples_.begin(), samples_.end(), [&](int16_t s) { return std::abs(s) > threshold; }) -
               samples_.begin();
      return samples_.size() >= static_cast<size_t>(onset_) + samples;
    });
  }
  // The samples from the onset on.
  std::vector<int16_t> sound() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<int16_t>(samples_.begin() + onset_, samples_.end());
  }

 private:
  // Called from the appsink's streaming thread, hence the lock; each call wakes waitForSound.
  void add(const int16_t* s, size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    samples_.insert(samples_.end(), s, s + n);
    cond_.notify_all();
  }
  GstElement* pipeline_ = nullptr;
  bool started_ = false;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<int16_t> samples_;
  std::ptrdiff_t onset_ = 0;
};

}  // namespace

// Playout to a real audio server: the answerer's tone, decoded by the engine, is played into the
// private server's default sink; the sink's monitor carries the tone.
TEST(MediaAudioMicrophone, TheAnswerersToneIsPlayedOutOnTheServersSink) {
  PrivatePulse pulse;
  if (!pulse.started()) GTEST_SKIP() << "no pulseaudio program";
  ASSERT_TRUE(pulse.waitReady(10s));
  setenv("PULSE_SERVER", pulse.server().c_str(), 1);
  // Clears PULSE_SERVER on every exit, failed assertions included.
  struct Unset {
    ~Unset() { unsetenv("PULSE_SERVER"); }
  } unset;
  gst_init(nullptr, nullptr);
  // Recording starts before the engine, so the tone's onset is caught.
  SourceRecorder monitor("speaker.monitor");
  ASSERT_TRUE(monitor.started());
  RecordingSinks sinks(KIVO_INFO);
  CountingHandler handler;
  auto engine = std::make_unique<KivoMediaEngineImpl>();
  engine->registerHandler(&handler);
  ASSERT_EQ(engine->init(true), 0);  // the host's audio: no microphone mixes into the monitor
  KivoPeerConnectionConfig config;
  config.turnServers = {SharedTurn()};
  ASSERT_TRUE(engine->createPeerConnection(config));
  EXPECT_TRUE(sinks.linesWith("no audio output device").empty());
  engine->createOffer();
  {
    std::unique_lock<std::mutex> lock(handler.mutex);
    ASSERT_TRUE(handler.cond.wait_for(lock, OfferBound(), [&] { return handler.have; }));
  }
  WebRtcAnswerer answerer({{config.turnServers[0]}});
  // A 1000 Hz tone from the answerer, set up before it answers.
  ASSERT_TRUE(answerer.startSendingTone(1000));
  KivoSdpInfo answer;
  std::vector<KivoCandidateInfo> candidates;
  ASSERT_TRUE(answerer.answer(handler.sdpInfo.sdp, handler.candidates, &answer, &candidates));
  engine->setRemoteSdpCandidates(answer, candidates);
  // One second of sound on the sink's monitor, from its onset.
  ASSERT_TRUE(monitor.waitForSound(1000, 48000, 20s));
  const auto sound = monitor.sound();
  // One second of sound, 48000 samples at 48 kHz, counted from the onset. The strongest frequency
  // must be within 20 Hz of the tone and the peak above 4000.
  const double hz = DominantFrequency(sound.data(), 48000, 48000);
  const int32_t peak = PeakLevel(sound.data(), 48000);
  std::cout << "the sink's monitor carried " << hz << " Hz, peak " << peak << "\n";
  EXPECT_NEAR(hz, 1000, 20);
  EXPECT_GT(peak, 4000);
  // The engine's own output level must be above zero as well.
  EXPECT_GT(engine->audioPath()->takeLevels().output, 0);
  engine->unRegisterHandler();
  engine.reset();
}
