// File outputs: the encoded recording ("ffmpeg_muxer") and the FFmpeg
// output ("ffmpeg_output"), checked with ffprobe.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "media_probe.h"
#include "obs-additions.h"
#include "obs_test_env.h"
#include "output_watcher.h"
#include "support/test_limits.h"

using namespace std::chrono_literals;

namespace outputs_test {
namespace {

// Waits until the output has handed more than `bytes` to its muxer.
bool WaitForData(obs_output_t* output, uint64_t bytes, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (obs_output_get_total_bytes(output) > bytes) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Frames (pictures) a second in the running video mix.
double MixFps() {
  struct obs_video_info ovi = {};
  if (!obs_get_video_info(&ovi) || ovi.fps_den == 0) return 30.0;
  return double(ovi.fps_num) / double(ovi.fps_den);
}

// Waits until the output has handed `seconds` of pictures to its muxer or
// encoder, counted on the output itself, so a busy machine only makes the
// wait longer, never the recording shorter.
bool WaitForRecorded(obs_output_t* output, double seconds, std::chrono::milliseconds timeout) {
  const int frames = int(seconds * MixFps() + 0.5);
  auto until = std::chrono::steady_clock::now() + timeout;
  while (obs_output_get_total_frames(output) < frames) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class Recording {
 public:
  Recording(const std::string& path, obs_encoder_t* video, obs_encoder_t* audio) {
    ObsData s;
    obs_data_set_string(s.p, "path", path.c_str());
    output = obs_output_create("ffmpeg_muxer", path.c_str(), s.p, nullptr);
    obs_output_set_video_encoder(output, video);
    obs_output_set_audio_encoder(output, audio, 0);
    watcher = std::make_unique<OutputWatcher>(output);
  }
  ~Recording() {
    if (obs_output_active(output)) {
      obs_output_force_stop(output);
      int code;
      watcher->WaitStop(10s, &code);
    }
    watcher.reset();
    obs_output_release(output);
  }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  obs_output_t* output = nullptr;
  std::unique_ptr<OutputWatcher> watcher;
};

struct Encoders {
  explicit Encoders(int bitrate, const char* preset = "ultrafast")
      : video(CreateX264("rec video", bitrate, preset)), audio(CreateAac("rec audio")) {}
  ~Encoders() {
    obs_encoder_release(video);
    obs_encoder_release(audio);
  }
  Encoders(const Encoders&) = delete;
  Encoders& operator=(const Encoders&) = delete;
  obs_encoder_t* video;
  obs_encoder_t* audio;
};

class RecordingTest : public ::testing::Test {
 protected:
  // One limit for each whole test (below CTest's 420 s at the same scale):
  // each step waits for its effect for what is left of it.
  pellum::test::Deadline limit_{std::chrono::seconds(240)};
  void SetUp() override {
    ASSERT_TRUE(StartObs());
    ShowPattern(PatternSettings{});
  }
};

TEST_F(RecordingTest, Mp4AndFlvHaveTheRecordedDuration) {
  TempDir dir;
  Encoders enc(2500);
  Recording mp4(dir.path() + "/take.mp4", enc.video, enc.audio);
  Recording flv(dir.path() + "/take.flv", enc.video, enc.audio);
  ASSERT_TRUE(obs_output_start(mp4.output)) << obs_output_get_last_error(mp4.output);
  ASSERT_TRUE(obs_output_start(flv.output)) << obs_output_get_last_error(flv.output);
  ASSERT_TRUE(mp4.watcher->WaitStart(30s));
  ASSERT_TRUE(flv.watcher->WaitStart(30s));
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitForData(mp4.output, 0, limit_.Left()));
  ASSERT_TRUE(WaitForData(flv.output, 0, limit_.Left()));
  ASSERT_TRUE(WaitForRecorded(mp4.output, 3.0, limit_.Left()));
  ASSERT_TRUE(WaitForRecorded(flv.output, 3.0, limit_.Left()));
  obs_output_stop(mp4.output);
  obs_output_stop(flv.output);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  int code = -100;
  ASSERT_TRUE(mp4.watcher->WaitStop(20s, &code));
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(flv.watcher->WaitStop(20s, &code));
  EXPECT_EQ(code, 0);

  for (const char* name : {"/take.mp4", "/take.flv"}) {
    SCOPED_TRACE(name);
    MediaProbe probe = ProbeMedia(dir.path() + name);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.video_codec, "h264");
    EXPECT_EQ(probe.width, 1280);
    EXPECT_EQ(probe.height, 720);
    EXPECT_EQ(probe.audio_codec, "aac");
    EXPECT_EQ(probe.sample_rate, 48000);
    EXPECT_EQ(probe.channels, 2);
      // From the first picture to the stop time: at least the 3 s of pictures
    // recorded, at most the time since the start.
    EXPECT_GE(probe.duration, 2.8);
    EXPECT_LE(probe.duration, elapsed + 0.5);
  }
}

TEST_F(RecordingTest, StoppingMidWriteStillFinishesTheFile) {
  struct Case {
    const char* name;
    bool force;
    std::chrono::milliseconds after;
    bool writing;  // stop once pictures are being written (else right away)
  };
  const Case cases[] = {
      {"stop right after the start", false, 200ms, false},
      {"force stop right after the start", true, 50ms, false},
      {"stop while writing", false, 300ms, true},
      {"force stop while writing", true, 300ms, true},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Encoders enc(2500);
    const std::string path = dir.path() + "/cut" + std::to_string(n++) + ".mp4";
    Recording rec(path, enc.video, enc.audio);
    ASSERT_TRUE(obs_output_start(rec.output));
    ASSERT_TRUE(rec.watcher->WaitStart(30s));
    if (c.writing) ASSERT_TRUE(WaitForData(rec.output, 5000, limit_.Left()));
    std::this_thread::sleep_for(c.after);
    if (c.force)
      obs_output_force_stop(rec.output);
    else
      obs_output_stop(rec.output);
    int code = -100;
    ASSERT_TRUE(rec.watcher->WaitStop(20s, &code));
    EXPECT_EQ(code, 0);
    MediaProbe probe = ProbeMedia(path);
    EXPECT_TRUE(probe.ok) << probe.error;
    // A stop before the first picture is encoded leaves a valid empty file.
    if (c.writing) EXPECT_EQ(probe.video_codec, "h264");
  }
}

TEST_F(RecordingTest, BadFolderReportsBadPath) {
  Encoders enc(1000);
  Recording rec("/nonexistent-folder-for-sure/take.mp4", enc.video, enc.audio);
  ASSERT_TRUE(obs_output_start(rec.output));
  int code = 0;
  ASSERT_TRUE(rec.watcher->WaitStop(30s, &code));
  EXPECT_EQ(code, OBS_OUTPUT_BAD_PATH);
}

TEST_F(RecordingTest, LiveBitrateChangeTakesEffect) {
  PatternSettings noise;
  noise.noise = true;
  ShowPattern(noise);
  TempDir dir;
  Encoders enc(4000, "ultrafast");
  const std::string path = dir.path() + "/rate.flv";
  Recording rec(path, enc.video, enc.audio);
  ASSERT_TRUE(obs_output_start(rec.output));
  ASSERT_TRUE(rec.watcher->WaitStart(30s));
  ASSERT_TRUE(WaitForData(rec.output, 1000, limit_.Left()));
  ASSERT_TRUE(WaitForRecorded(rec.output, 2.5, limit_.Left()));
  const double changed_at = obs_output_get_total_frames(rec.output) / MixFps();
  {
    ObsData s;
    obs_data_set_int(s.p, "bitrate", 400);
    obs_additions_encoder_update(enc.video, s.p);
  }
  ASSERT_TRUE(WaitForRecorded(rec.output, changed_at + 3.5, limit_.Left()));
  obs_output_stop(rec.output);
  int code = -100;
  ASSERT_TRUE(rec.watcher->WaitStop(20s, &code));
  // The file ends at the stop time, so its last 1.5 s were encoded well
  // after the change even when the encoder runs late on a busy machine.
  MediaProbe probe = ProbeMedia(path);
  ASSERT_TRUE(probe.ok) << probe.error;
  ASSERT_GT(probe.duration, 5.0);
  // Frames at 4000 kbps against frames at 400 kbps (30 fps: about 16.7 kB
  // against 1.7 kB a frame), compared frame by frame so frames a busy
  // machine skipped do not count.
  const double before = VideoBytesPerPacketBetween(path, 0.3, 1.8);
  const double after = VideoBytesPerPacketBetween(path, probe.duration - 1.5, probe.duration);
  EXPECT_GT(before, 6700.0);
  EXPECT_LT(after * 4, before) << "before " << before << " after " << after;
}

// CBR keeps its bit rate on a still picture (x264 pads with filler data);
// ABR at the same rate spends only what the picture needs. The rate is taken
// per frame (mean packet size times the frame rate), so frames a busy machine
// skipped do not lower it.
TEST_F(RecordingTest, X264CbrKeepsItsBitRateOnAStillPicture) {
  struct Case {
    const char* rate_control;
    double min_kbps, max_kbps;
  };
  const Case cases[] = {{"CBR", 800 * 0.85, 800 * 1.15}, {"ABR", 0, 400}};
  const double fps = MixFps();
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate_control);
    ObsData s;
    obs_data_set_int(s.p, "bitrate", 800);
    obs_data_set_string(s.p, "rate_control", c.rate_control);
    obs_data_set_string(s.p, "preset", "ultrafast");
    obs_data_set_int(s.p, "keyint_sec", 1);
    obs_encoder_t* video = obs_video_encoder_create("obs_x264", "still video", s.p, nullptr);
    ASSERT_NE(video, nullptr);
    obs_encoder_set_video(video, obs_get_video());
    obs_encoder_t* audio = CreateAac("still audio");
    const std::string path = dir.path() + "/still-" + c.rate_control + ".flv";
    {
      Recording rec(path, video, audio);
      ASSERT_TRUE(obs_output_start(rec.output));
      ASSERT_TRUE(rec.watcher->WaitStart(30s));
      // Three seconds of pictures handed to the muxer.
      ASSERT_TRUE(WaitForRecorded(rec.output, 3.0, limit_.Left()));
      obs_output_stop(rec.output);
      int code = -100;
      ASSERT_TRUE(rec.watcher->WaitStop(20s, &code));
      EXPECT_EQ(code, 0);
    }
    obs_encoder_release(video);
    obs_encoder_release(audio);
    MediaProbe probe = ProbeMedia(path);
    ASSERT_TRUE(probe.ok) << probe.error;
    // From the second keyframe on: the first second holds the start-up frames.
    const double kbps = VideoBytesPerPacketBetween(path, 1.0, probe.duration + 1) * 8 * fps / 1000;
    EXPECT_GE(kbps, c.min_kbps) << kbps << " kb/s";
    EXPECT_LE(kbps, c.max_kbps) << kbps << " kb/s";
  }
}

TEST_F(RecordingTest, X264FollowsProfileKeyframeIntervalOptionsAndLowDelay) {
  struct Case {
    const char* name;
    const char* profile;
    const char* x264opts;
    bool low_delay;
    const char* expected_profile;
    bool b_frames;
  };
  const Case cases[] = {
      {"main with two b-frames", "main", "bframes=2 b-adapt=0", false, "Main", true},
      {"high with low delay", "high", "bframes=2 b-adapt=0", true, "High", false},
      {"baseline", "baseline", "", false, "Constrained Baseline", false},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObsData s;
    obs_data_set_int(s.p, "bitrate", 1500);
    obs_data_set_string(s.p, "preset", "veryfast");
    obs_data_set_string(s.p, "profile", c.profile);
    obs_data_set_string(s.p, "x264opts", c.x264opts);
    obs_data_set_int(s.p, "keyint_sec", 1);
    obs_data_set_bool(s.p, "use_low_delay_config", c.low_delay);
    obs_encoder_t* video = obs_video_encoder_create("obs_x264", "coding video", s.p, nullptr);
    ASSERT_NE(video, nullptr);
    obs_encoder_set_video(video, obs_get_video());
    obs_encoder_t* audio = CreateAac("coding audio");
    const std::string path = dir.path() + "/coding" + std::to_string(n++) + ".flv";
    {
      Recording rec(path, video, audio);
      ASSERT_TRUE(obs_output_start(rec.output));
      ASSERT_TRUE(WaitForData(rec.output, 0, limit_.Left()));
      ASSERT_TRUE(WaitForRecorded(rec.output, 1.8, limit_.Left()));
      obs_output_stop(rec.output);
      int code = -100;
      ASSERT_TRUE(rec.watcher->WaitStop(20s, &code));
    }
    obs_encoder_release(video);
    obs_encoder_release(audio);
    VideoCoding coding = ProbeVideoCoding(path);
    EXPECT_EQ(coding.profile, c.expected_profile);
    EXPECT_EQ(coding.has_b_frames > 0, c.b_frames);
    // One keyframe a second (30 pictures at 30 fps).
    ASSERT_GE(coding.keyframe_times.size(), 2u);
    for (size_t i = 1; i < coding.keyframe_times.size(); ++i)
      EXPECT_NEAR(coding.keyframe_times[i] - coding.keyframe_times[i - 1], 1.0, 0.05);
  }
}

TEST_F(RecordingTest, FfmpegOutputWritesTheLosslessPreset) {
  TempDir dir;
  const std::string path = dir.path() + "/lossless.avi";
  ObsData s;
  obs_data_set_string(s.p, "url", path.c_str());
  obs_data_set_string(s.p, "format_name", "avi");
  obs_data_set_string(s.p, "video_encoder", "utvideo");
  obs_data_set_string(s.p, "audio_encoder", "pcm_s16le");
  obs_output_t* output = obs_output_create("ffmpeg_output", "lossless", s.p, nullptr);
  ASSERT_NE(output, nullptr);
  {
    OutputWatcher watcher(output);
    ASSERT_TRUE(obs_output_start(output)) << obs_output_get_last_error(output);
    ASSERT_TRUE(watcher.WaitStart(30s));
    ASSERT_TRUE(WaitForData(output, 0, limit_.Left()));
    ASSERT_TRUE(WaitForRecorded(output, 1.5, limit_.Left()));
    obs_output_stop(output);
    int code = -100;
    ASSERT_TRUE(watcher.WaitStop(30s, &code));
    EXPECT_EQ(code, 0);
  }
  obs_output_release(output);
  MediaProbe probe = ProbeMedia(path);
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_EQ(probe.video_codec, "utvideo");
  EXPECT_EQ(probe.width, 1280);
  EXPECT_EQ(probe.audio_codec, "pcm_s16le");
  EXPECT_EQ(probe.sample_rate, 48000);
  EXPECT_GE(probe.duration, 1.4);
}

}  // namespace
}  // namespace outputs_test
