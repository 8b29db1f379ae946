/*
 * Registers an asynchronous libobs input and creates instances of it; each instance starts a
 * thread that, every 1/30 s, pushes one I420 picture and 1600 stereo float samples to its source
 * with the same timestamp. CreateTestPatternSource packs PatternSettings into obs_data, and the
 * constructor unpacks them; RegisterTestPatternSource must run before creation, because
 * obs_source_create finds the type by its id. The destructor sets the stop flag and joins the
 * thread, so no push outlives the object.
 */
#include "test_pattern_source.h"

#include <util/platform.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace outputs_test {
namespace {

class TestPattern {
 public:
  TestPattern(obs_data_t* s, obs_source_t* source) : source_(source) {
    cfg_.y = uint8_t(obs_data_get_int(s, "y"));
    cfg_.u = uint8_t(obs_data_get_int(s, "u"));
    cfg_.v = uint8_t(obs_data_get_int(s, "v"));
    cfg_.noise = obs_data_get_bool(s, "noise");
    cfg_.width = uint32_t(obs_data_get_int(s, "width"));
    cfg_.height = uint32_t(obs_data_get_int(s, "height"));
    // The thread starts last because Run reads cfg_ at once.
    thread_ = std::thread([this] { Run(); });
  }
  ~TestPattern() {
    // Run checks the flag once per tick, so the join can wait up to about one interval.
    stop_ = true;
    thread_.join();
  }
  TestPattern(const TestPattern&) = delete;
  TestPattern& operator=(const TestPattern&) = delete;
  TestPattern(TestPattern&&) = delete;
  TestPattern& operator=(TestPattern&&) = delete;

 private:
  void Run() {
    const uint32_t w = cfg_.width, h = cfg_.height;
    // Chroma planes are a quarter of the luma size. At 1280x720, Y is 921600 bytes and U and V are
    // 640*360 = 230400 bytes each.
    std::vector<uint8_t> y(size_t(w) * h, cfg_.y), u(size_t(w / 2) * (h / 2), cfg_.u),
        v(size_t(w / 2) * (h / 2), cfg_.v);
    const uint64_t interval = 1000000000ULL / 30;
    const uint32_t samples_per_frame = 1600;  // 48000 / 30
    std::vector<float> left(samples_per_frame), right(samples_per_frame);
    uint64_t start = os_gettime_ns();
    uint64_t rng = 0x9E3779B97F4A7C15ULL;
    double phase = 0;
    for (uint64_t n = 0; !stop_; ++n) {
      // Timestamps come from the tick count, not the clock, so they do not drift. With interval
      // 33333333 ns, tick 30 lands at start + 999999990 ns.
      uint64_t ts = start + n * interval;
      if (cfg_.noise) {
        auto* words = reinterpret_cast<uint64_t*>(y.data());
        // Only luma is randomized, 8 bytes per step. Any remainder below 8 bytes keeps its old
        // value; 921600 bytes divide exactly into 115200 words.
        for (size_t i = 0; i < y.size() / 8; ++i) {
          rng ^= rng << 13;
          rng ^= rng >> 7;
          rng ^= rng << 17;
          words[i] = rng;
        }
      }
      struct obs_source_frame frame = {};
      frame.format = VIDEO_FORMAT_I420;
      frame.width = w;
      frame.height = h;
      frame.data[0] = y.data();
      frame.data[1] = u.data();
      frame.data[2] = v.data();
      frame.linesize[0] = w;
      frame.linesize[1] = w / 2;
      frame.linesize[2] = w / 2;
      frame.timestamp = ts;
      video_format_get_parameters(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, frame.color_matrix,
                                  frame.color_range_min, frame.color_range_max);
      obs_source_output_video(source_, &frame);

      for (uint32_t i = 0; i < samples_per_frame; ++i) {
        float s = float(0.25 * std::sin(phase));
        phase += 2 * M_PI * 440.0 / 48000.0;
        left[i] = s;
        right[i] = s;
      }
      struct obs_source_audio audio = {};
      audio.data[0] = reinterpret_cast<uint8_t*>(left.data());
      audio.data[1] = reinterpret_cast<uint8_t*>(right.data());
      audio.frames = samples_per_frame;
      audio.speakers = SPEAKERS_STEREO;
      audio.format = AUDIO_FORMAT_FLOAT_PLANAR;
      audio.samples_per_sec = 48000;
      audio.timestamp = ts;
      obs_source_output_audio(source_, &audio);
      // The sleep targets the next tick's absolute time, so a late tick gets a shorter sleep
      // instead of shifting the schedule.
      os_sleepto_ns(ts + interval);
    }
  }

  obs_source_t* source_;
  PatternSettings cfg_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

void RegisterTestPatternSource() {
  struct obs_source_info info = {};
  info.id = "outputs_test_pattern";
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_ASYNC_VIDEO | OBS_SOURCE_AUDIO;
  info.get_name = [](void*) -> const char* { return "Outputs test pattern"; };
  info.create = [](obs_data_t* s, obs_source_t* source) -> void* {
    return new TestPattern(s, source);
  };
  // Deleting the object joins its thread, which stops the pushes before libobs frees the source.
  info.destroy = [](void* data) { delete static_cast<TestPattern*>(data); };
  obs_register_source(&info);
}

obs_source_t* CreateTestPatternSource(const char* name, const PatternSettings& p) {
  obs_data_t* s = obs_data_create();
  obs_data_set_int(s, "y", p.y);
  obs_data_set_int(s, "u", p.u);
  obs_data_set_int(s, "v", p.v);
  obs_data_set_bool(s, "noise", p.noise);
  obs_data_set_int(s, "width", p.width);
  obs_data_set_int(s, "height", p.height);
  obs_source_t* source = obs_source_create("outputs_test_pattern", name, s, nullptr);
  // The constructor reads every value during creation, so the local reference can be dropped here.
  obs_data_release(s);
  return source;
}

}  // namespace outputs_test
