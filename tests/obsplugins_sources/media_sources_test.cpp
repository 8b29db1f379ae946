// Media, picture, text and colour sources rendered by libobs, and the rules
// for network media input.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "obs_test_env.h"
#include "sources/media_input_policy.h"

#include <obs-additions.h>

// Declared here so that posix_spawnp below can pass the test process's own environment, including
// PATH, on to the python3 child.
extern char** environ;

namespace sorvi_test {
namespace {

// Counts the signals that one media source emits. The fields are atomic because the handlers run
// on whichever thread emits the signal, while the test thread reads the counts.
struct SignalCounter {
  std::atomic<int> ended{0};
  // The tests read a true flag on a kind-1 "av_frame" as pictures arriving, and a false flag as a
  // reported failure. A good play must leave av_false at zero; a refused or unreachable input must
  // raise it to exactly one.
  std::atomic<int> av_true{0};
  std::atomic<int> av_false{0};
};

// The data pointer is the SignalCounter given to signal_handler_connect. Each test must disconnect
// before that counter leaves scope.
void OnEnded(void* data, calldata_t*) { ++static_cast<SignalCounter*>(data)->ended; }
void OnAvFrame(void* data, calldata_t* cd) {
  auto* c = static_cast<SignalCounter*>(data);
  // Only kind 1 is counted. Signals of any other kind are ignored.
  if (calldata_int(cd, "kind") != 1) return;
  if (calldata_bool(cd, "flag")) ++c->av_true;
  else ++c->av_false;
}

// Reports through the libobs additions' callback (it carries no user data).
std::atomic<int> g_additions_true{0};
// The additions callback carries no user data, so its counts live in globals.
// WatchThroughAdditions resets them before each use.
std::atomic<int> g_additions_false{0};
// Mirrors OnAvFrame: only kind 1 is counted, split by the flag.
void OnAdditionsAvFrame(int kind, bool flag) {
  if (kind == 1) ++(flag ? g_additions_true : g_additions_false);
}

// The counters are reset even in builds without the additions. There they simply stay at zero, and
// AdditionsInBuild keeps tests from comparing them.
void WatchThroughAdditions(obs_source_t* source) {
  g_additions_true = 0;
  g_additions_false = 0;
#ifdef SORVI_TEST_HAVE_OBS_ADDITIONS
  obs_source_set_av_frame_callback(source, OnAdditionsAvFrame);
#else
  (void)source;
#endif
}

// Tests use this to compare the global counters only when the callback could actually have been
// installed.
bool AdditionsInBuild() {
#ifdef SORVI_TEST_HAVE_OBS_ADDITIONS
  return true;
#else
  return false;
#endif
}

// Polls every 20 ms until the deadline. The final check after the loop counts a condition that
// became true during the last sleep. With a 2 s timeout, for example, that is about 100 polls plus
// the last one.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

TEST(FFmpegSource, PlaysALocalMp4WithPictureAndSoundAndSignalsTheEnd) {
  const std::string dir = TempDir();
  const std::string file = dir + "/clip.mp4";
  // Makes a 1.5 s green 160x120 clip at 15 fps with a 440 Hz tone. The path is single-quoted
  // because the command goes through a shell.
  ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x00FF00:s=160x120:r=15:d=1.5 "
                         "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1.5 "
                         "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" + file + "'"));
  obs_data_t* settings = obs_data_create();
  obs_data_set_bool(settings, "is_local_file", true);
  obs_data_set_string(settings, "local_file", file.c_str());
  SignalCounter counter;
  FrameCollector frames;
  // Created with no settings, so there is nothing to play yet. The file is set only after the
  // signal handlers, the audio collector and the output binding are attached.
  obs_source_t* media = obs_source_create_private("ffmpeg_source", "clip", nullptr);
  ASSERT_NE(media, nullptr);
  signal_handler_t* sh = obs_source_get_signal_handler(media);
  signal_handler_connect(sh, "media_ended", OnEnded, &counter);
  signal_handler_connect(sh, "av_frame", OnAvFrame, &counter);
  WatchThroughAdditions(media);
  {
    AudioCollector audio(media);
    OutputBinding bind(media);
    obs_additions_source_update(media, settings);
    // (80, 60) is the centre of the 160x120 clip.
    EXPECT_TRUE(frames.WaitForPixel(80, 60, {0, 255, 0}, 12)) << ToString(frames.Pixel(80, 60));
    EXPECT_EQ(obs_source_get_width(media), 160u);
    // The clip lasts 1.5 s; the test allows up to 6 s for exactly one "media_ended".
    EXPECT_TRUE(WaitUntil([&] { return counter.ended.load() == 1; }, std::chrono::seconds(6)));
    EXPECT_EQ(obs_source_media_get_state(media), OBS_MEDIA_STATE_ENDED);
    EXPECT_GT(counter.av_true.load(), 0);
    EXPECT_EQ(counter.av_false.load(), 0);
    if (AdditionsInBuild()) {
      // The additions callback must see the same number of good frames as the signal does.
      EXPECT_EQ(g_additions_true.load(), counter.av_true.load());
      EXPECT_EQ(g_additions_false.load(), 0);
    }
    const auto samples = audio.Samples();
    // Root mean square of the collected samples: sum of squares over the count, then the square
    // root. The empty check keeps the division from using a zero count. A value above 0.05 means a
    // real tone rather than silence.
    double sum = 0;
    for (float s : samples) sum += double(s) * s;
    EXPECT_GT(samples.size(), 48000u);
    EXPECT_GT(samples.empty() ? 0.0 : std::sqrt(sum / samples.size()), 0.05) << "no sound";
    // Cleared after the end.
    EXPECT_TRUE(frames.WaitForPixel(80, 60, {0, 0, 0}, 12));
  }
  // Disconnect before the counter goes out of scope and before the source is released.
  signal_handler_disconnect(sh, "media_ended", OnEnded, &counter);
  signal_handler_disconnect(sh, "av_frame", OnAvFrame, &counter);
  obs_data_release(settings);
  obs_source_release(media);
  RunCommand("rm -rf '" + dir + "'");
}

TEST(FFmpegSource, LoopsALocalFileWithoutEnding) {
  const std::string dir = TempDir();
  const std::string file = dir + "/short.mp4";
  // A 0.6 s red 96x64 clip with no sound.
  ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xFF0000:s=96x64:r=15:d=0.6 "
                         "-c:v libx264 -pix_fmt yuv420p '" + file + "'"));
  obs_data_t* settings = obs_data_create();
  obs_data_set_bool(settings, "is_local_file", true);
  obs_data_set_string(settings, "local_file", file.c_str());
  obs_data_set_bool(settings, "looping", true);
  SignalCounter counter;
  FrameCollector frames;
  // Here the settings are given at creation, so playback can start as soon as the source is bound
  // to the output.
  obs_source_t* media = obs_source_create_private("ffmpeg_source", "loop", settings);
  ASSERT_NE(media, nullptr);
  signal_handler_connect(obs_source_get_signal_handler(media), "media_ended", OnEnded, &counter);
  {
    OutputBinding bind(media);
    EXPECT_TRUE(frames.WaitForPixel(48, 32, {255, 0, 0}, 12)) << ToString(frames.Pixel(48, 32));
    // 2000 ms covers more than three 0.6 s passes (3 × 0.6 = 1.8 s). Red still showing afterwards
    // means the clip restarted each time.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // more than three passes
    EXPECT_TRUE(frames.WaitForPixel(48, 32, {255, 0, 0}, 12)) << "stopped after " << ToString(frames.Pixel(48, 32));
    // A looping source must never emit "media_ended" and must stay in the playing state.
    EXPECT_EQ(counter.ended.load(), 0);
    EXPECT_EQ(obs_source_media_get_state(media), OBS_MEDIA_STATE_PLAYING);
  }
  signal_handler_disconnect(obs_source_get_signal_handler(media), "media_ended", OnEnded, &counter);
  obs_data_release(settings);
  obs_source_release(media);
  RunCommand("rm -rf '" + dir + "'");
}

// A python http.server on an ephemeral loopback port, serving one folder;
// stopped by its process id.
class HttpServer {
 public:
  // Port 0 lets the operating system pick a free port; the server prints the chosen port on
  // stdout. The "-u" flag keeps python's output unbuffered, so that line reaches the pipe at once.
  // If pipe or spawn fails, port_ stays 0 and the test's ASSERT_GT stops the test.
  explicit HttpServer(const std::string& dir) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> args = {"python3", "-u", "-m", "http.server", "--bind", "127.0.0.1",
                                     "--directory", dir, "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end, and its stderr goes to /dev/null.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // On spawn failure pid_ becomes -1, so the read loop is skipped and the destructor sends no
    // signal.
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the write end. If the child exits without printing a port,
    // fgets then sees end of file instead of blocking forever.
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    char line[256];
    while (pid_ > 0 && out && fgets(line, sizeof(line), out)) {
      const std::string l = line;
      const size_t at = l.find(" port ");
      if (at != std::string::npos) {
        // 6 is the length of " port ". atoi stops at the first non-digit, so a line such as "...
        // port 43117 (..." gives 43117.
        port_ = std::atoi(l.c_str() + at + 6);
        break;
      }
    }
    // Closing the stream also closes fds[0]. Any later output from the server then has no reader.
    if (out) fclose(out);
  }
  // SIGTERM stops the server, and waitpid reaps it so no zombie is left behind.
  ~HttpServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Not copyable: a copy would kill and wait for the same process a second time.
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  int port() const { return port_; }

 private:
  // -1 means no child is running; a port_ of 0 means the port was never read.
  pid_t pid_ = -1;
  int port_ = 0;
};

// Network input over HTTP from a real server on loopback: an MP4 file and an
// HLS playlist with its segments.
TEST(FFmpegSource, PlaysNetworkInputOverHttpAndHls) {
  const std::string dir = TempDir();
  // Makes a 2 s blue clip. "-g 15" puts a keyframe every 15 frames (1 s at 15 fps), which lets the
  // HLS step cut 1 s segments. "+faststart" moves the index to the front, so HTTP playback can
  // begin without reading to the end.
  ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x0000FF:s=160x120:r=15:d=2 "
                         "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -c:v libx264 -pix_fmt yuv420p "
                         "-g 15 -c:a aac -shortest -movflags +faststart '" + dir + "/clip.mp4'"));
  // "-hls_list_size 0" keeps every segment in the playlist.
  ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -i '" + dir + "/clip.mp4' -c copy -f hls -hls_time 1 "
                         "-hls_list_size 0 '" + dir + "/live.m3u8'"));
  HttpServer http(dir);
  ASSERT_GT(http.port(), 0);
  // The same checks run for the plain MP4 and for the HLS playlist. Each pass uses a fresh source
  // and fresh counters.
  for (const char* path : {"/clip.mp4", "/live.m3u8"}) {
    const std::string url = "http://127.0.0.1:" + std::to_string(http.port()) + path;
    SignalCounter counter;
    FrameCollector frames;
    obs_source_t* media = obs_source_create_private("ffmpeg_source", "http", nullptr);
    signal_handler_connect(obs_source_get_signal_handler(media), "av_frame", OnAvFrame, &counter);
    obs_data_t* settings = obs_data_create();
    obs_data_set_bool(settings, "is_local_file", false);
    obs_data_set_string(settings, "input", url.c_str());
    obs_data_set_bool(settings, "audio_monitor", true);
    {
      OutputBinding bind(media);
      obs_additions_source_update(media, settings);
      EXPECT_TRUE(frames.WaitForPixel(80, 60, {0, 0, 255}, 12)) << path << " " << ToString(frames.Pixel(80, 60));
      EXPECT_TRUE(WaitUntil([&] { return counter.av_true.load() > 0; }, std::chrono::seconds(3))) << path;
      EXPECT_EQ(counter.av_false.load(), 0) << path;
      // With "audio_monitor" set to true, the source must be both monitored and sent to the
      // output.
      EXPECT_EQ(obs_source_get_monitoring_type(media), OBS_MONITORING_TYPE_MONITOR_AND_OUTPUT) << path;
    }
    signal_handler_disconnect(obs_source_get_signal_handler(media), "av_frame", OnAvFrame, &counter);
    obs_data_release(settings);
    obs_source_release(media);
  }
  RunCommand("rm -rf '" + dir + "'");
}

TEST(FFmpegSource, RefusesNonStreamingNetworkInput) {
  const std::string dir = TempDir();
  const std::string file = dir + "/secret.mp4";
  ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=64x48:r=10:d=1 -c:v libx264 '" +
                         file + "'"));
  // Each entry reaches the local file through a different form: a file URL, concat, a bare path,
  // an upper-case scheme, subfile, or hls over file. The file exists and is playable, so only the
  // policy can be what stops each of them.
  const std::string inputs[] = {"file://" + file, "concat:" + file + "|" + file, file, "FILE:" + file,
                                "subfile,,start,0,end,0,,:" + file, "hls+file://" + file};
  for (const std::string& input : inputs) {
    // Clearing the log means the lines checked below belong to this input alone.
    ClearLog();
    SignalCounter counter;
    FrameCollector frames;
    obs_source_t* media = obs_source_create_private("ffmpeg_source", "net", nullptr);
    signal_handler_t* sh = obs_source_get_signal_handler(media);
    signal_handler_connect(sh, "av_frame", OnAvFrame, &counter);
    obs_data_t* settings = obs_data_create();
    obs_data_set_bool(settings, "is_local_file", false);
    obs_data_set_string(settings, "input", input.c_str());
    {
      OutputBinding bind(media);
      obs_additions_source_update(media, settings);
      EXPECT_TRUE(WaitUntil([&] { return counter.av_false.load() == 1; }, std::chrono::seconds(2))) << input;
      EXPECT_EQ(obs_source_media_get_state(media), OBS_MEDIA_STATE_ERROR) << input;
      // After a further 500 ms, the point (30, 20) lies inside the 64x48 red clip. It must still
      // be black, which shows no picture was shown.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_TRUE(frames.WaitForPixel(30, 20, {0, 0, 0}, 4)) << input << " was played";
    }
    bool logged = false;
    // An error line containing "network input refused" must appear. No line may contain the file
    // path, so the refused URL never reaches the log.
    for (const auto& l : LogLines()) {
      if (l.first == LOG_ERROR && l.second.find("network input refused") != std::string::npos) logged = true;
      EXPECT_EQ(l.second.find(file), std::string::npos) << "URL in the log: " << l.second;
    }
    EXPECT_TRUE(logged) << input;
    signal_handler_disconnect(sh, "av_frame", OnAvFrame, &counter);
    obs_data_release(settings);
    obs_source_release(media);
  }
  RunCommand("rm -rf '" + dir + "'");
}

TEST(FFmpegSource, UnreachableNetworkInputReportsAFailure) {
  SignalCounter counter;
  obs_source_t* media = obs_source_create_private("ffmpeg_source", "unreachable", nullptr);
  signal_handler_connect(obs_source_get_signal_handler(media), "av_frame", OnAvFrame, &counter);
  WatchThroughAdditions(media);
  obs_data_t* settings = obs_data_create();
  obs_data_set_bool(settings, "is_local_file", false);
  // A loopback port that was just free: the connection is refused at once.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Binding with a zero port makes the kernel choose a free loopback port, and getsockname reads
  // it back. Closing the socket frees the port, so a connection to it is refused.
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  close(fd);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/live.flv";
  obs_data_set_string(settings, "input", url.c_str());
  obs_additions_source_update(media, settings);
  // Up to 10 s are allowed for exactly one failure report.
  EXPECT_TRUE(WaitUntil([&] { return counter.av_false.load() == 1; }, std::chrono::seconds(10)));
  EXPECT_EQ(obs_source_media_get_state(media), OBS_MEDIA_STATE_ERROR);
  if (AdditionsInBuild()) {
    EXPECT_EQ(g_additions_false.load(), 1);
  }
  signal_handler_disconnect(obs_source_get_signal_handler(media), "av_frame", OnAvFrame, &counter);
  obs_data_release(settings);
  obs_source_release(media);
}

TEST(MediaInputPolicy, AllowsOnlyStreamingProtocolsForNetworkInput) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"rtmp://127.0.0.1/live/key", true},
      {"rtmps://example.com/live/key", true},
      {"http://example.com/live.flv", true},
      {"HTTPS://example.com/live.m3u8", true},
      {"hls+https://example.com/live.m3u8", true},
      {"tcp://127.0.0.1:1234", true},
      {"crypto+http://example.com/x", true},
      {"file:///etc/passwd", false},
      {"concat:a.mp4|b.mp4", false},
      {"/tmp/a.mp4", false},
      {"a.mp4", false},
      {"", false},
      {"hls+file:///tmp/x.m3u8", false},
      {"udp://239.0.0.1:1234", false},
      {"rtmpt://example.com/live", false},
      {"subfile,,start,0,end,0,,:/etc/passwd", false},
      {"pipe:0", false},
      {"data:text/plain;base64,AAAA", false},
      {"http+file://x", false},
      {":http://x", false},
  };
  // Every refused URL must come with a non-empty reason.
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(sorvi_plugins::NetworkInputAllowed(c.url, &reason), c.allowed) << c.url;
    if (!c.allowed) {
      EXPECT_FALSE(reason.empty()) << c.url;
    }
  }
  std::string reason;
  // The part before "@" must not appear in the reason, so credentials in a URL are never echoed
  // back.
  EXPECT_FALSE(sorvi_plugins::NetworkInputAllowed("user:secret@host", &reason));
  EXPECT_EQ(reason.find("user"), std::string::npos) << reason;
  // The list is compared as a whole string, so changing the protocols or their order breaks this
  // check.
  EXPECT_EQ(std::string(sorvi_plugins::kNetworkProtocolWhitelist), "rtmp,rtmps,http,https,tcp,tls,crypto,hls");
}

// A picture source of `file`.
obs_source_t* ImageSourceOf(const std::string& file, const char* name) {
  // The settings are released here; only the returned source must be released by the caller.
  obs_data_t* settings = obs_data_create();
  obs_data_set_string(settings, "file", file.c_str());
  obs_source_t* image = obs_source_create("image_source", name, settings, nullptr);
  obs_data_release(settings);
  return image;
}

TEST(ImageSource, ShowsAPictureFile) {
  const std::string dir = TempDir();
  const std::string file = dir + "/orange.png";
  ASSERT_TRUE(RunCommand("convert -size 64x48 'xc:#FF8000' '" + file + "'"));
  obs_source_t* image = ImageSourceOf(file, "picture");
  ASSERT_NE(image, nullptr);
  // The size is known right after creation, before the source is bound to any output.
  EXPECT_EQ(obs_source_get_width(image), 64u);
  EXPECT_EQ(obs_source_get_height(image), 48u);
  {
    FrameCollector frames;
    OutputBinding bind(image);
    EXPECT_TRUE(frames.WaitForPixel(32, 24, {255, 128, 0}, 6)) << ToString(frames.Pixel(32, 24));
    // (100, 100) lies outside the 64x48 picture and must stay black.
    EXPECT_TRUE(frames.WaitForPixel(100, 100, {0, 0, 0}, 4));
  }
  obs_source_release(image);
  RunCommand("rm -rf '" + dir + "'");
}

// An animated picture moves on by itself: each of its frames is shown in turn
// and it loops.
TEST(ImageSource, AnimatedGifShowsEachFrameInTurn) {
  const std::string dir = TempDir();
  const std::string file = dir + "/red-blue.gif";
  // Two frames, red then blue, each held for 30 hundredths of a second. "-loop 0" makes the
  // animation repeat forever.
  ASSERT_TRUE(RunCommand("convert -delay 30 -size 64x48 'xc:#FF0000' 'xc:#0000FF' -loop 0 '" + file + "'"));
  obs_source_t* image = ImageSourceOf(file, "animation");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(obs_source_get_width(image), 64u);
  {
    FrameCollector frames;
    OutputBinding bind(image);
    EXPECT_TRUE(frames.WaitForPixel(32, 24, {255, 0, 0}, 10)) << ToString(frames.Pixel(32, 24));
    EXPECT_TRUE(frames.WaitForPixel(32, 24, {0, 0, 255}, 10)) << ToString(frames.Pixel(32, 24));
    // Seeing red again after blue shows the animation wrapped round rather than stopping on its
    // last frame.
    EXPECT_TRUE(frames.WaitForPixel(32, 24, {255, 0, 0}, 10)) << ToString(frames.Pixel(32, 24));
  }
  obs_source_release(image);
  RunCommand("rm -rf '" + dir + "'");
}

TEST(ImageSource, MissingFileIsEmptyNotFatal) {
  obs_source_t* image = ImageSourceOf("/nonexistent/picture.png", "missing");
  ASSERT_NE(image, nullptr);
  // A missing file still gives a source, with a width of 0.
  EXPECT_EQ(obs_source_get_width(image), 0u);
  obs_source_release(image);
}

TEST(TextSource, DrawsTextInItsColour) {
  obs_data_t* settings = obs_data_create();
  obs_data_set_string(settings, "text", "Sorvi 直播");
  obs_data_t* font = obs_data_create();
  obs_data_set_string(font, "face", "DejaVu Sans");
  obs_data_set_int(font, "size", 64);
  obs_data_set_obj(settings, "font", font);
  obs_data_release(font);
  // color1 and color2 are the same, so every drawn pixel is expected to be yellow.
  obs_data_set_int(settings, "color1", 0xFF00FFFF);  // yellow (ABGR)
  obs_data_set_int(settings, "color2", 0xFF00FFFF);
  obs_source_t* text = obs_source_create("text_ft2_source", "text", settings, nullptr);
  obs_data_release(settings);
  ASSERT_NE(text, nullptr);
  const uint32_t w = obs_source_get_width(text), h = obs_source_get_height(text);
  EXPECT_GT(w, 150u);
  EXPECT_GT(h, 40u);
  {
    FrameCollector frames;
    OutputBinding bind(text);
    EXPECT_TRUE(frames.WaitFor([&](FrameCollector& f) {
      int yellow = 0;
      // Samples every second pixel within both the text's size and the canvas. More than 50 yellow
      // hits, within a tolerance of 30, count as text drawn.
      for (uint32_t y = 0; y < h && y < kCanvasHeight; y += 2)
        for (uint32_t x = 0; x < w && x < kCanvasWidth; x += 2)
          if (Near(f.Pixel(x, y), {255, 255, 0}, 30)) ++yellow;
      return yellow > 50;
    }));
    // A point beyond the text's width and height must stay black.
    EXPECT_TRUE(frames.WaitForPixel(w + 20, h + 20, {0, 0, 0}, 4));
  }
  obs_source_release(text);
}

TEST(ColorSource, FillsItsRectangle) {
  obs_data_t* settings = obs_data_create();
  obs_data_set_int(settings, "color", 0xFF00FF00);  // green (ABGR)
  obs_data_set_int(settings, "width", 100);
  obs_data_set_int(settings, "height", 80);
  obs_source_t* color = obs_source_create("color_source", "green", settings, nullptr);
  obs_data_release(settings);
  FrameCollector frames;
  OutputBinding bind(color);
  // (50, 40) is the centre of the 100x80 rectangle, and (150, 120) lies outside it.
  EXPECT_TRUE(frames.WaitForPixel(50, 40, {0, 255, 0}, 2)) << ToString(frames.Pixel(50, 40));
  EXPECT_TRUE(frames.WaitForPixel(150, 120, {0, 0, 0}, 2));
  obs_source_release(color);
}

}  // namespace
}  // namespace sorvi_test
