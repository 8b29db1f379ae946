// The audio capture sources against a real PulseAudio server that the test
// starts on a private socket: a sine-wave source stands in for a microphone,
// a sine played into a null sink for the system sound.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "obs_test_env.h"

extern char** environ;

namespace sorvi_test {
namespace {

// Runs a private pulseaudio daemon in a temporary directory, waits for its socket, and on
// destruction stops it and deletes the directory.
class PulseServer {
 public:
  PulseServer() : dir_(TempDir()) {
    socket_ = dir_ + "/native";
    // No default config (-n) and foreground mode so pid_ is the server itself, no idle exit, no
    // shared memory; loads an anonymous socket at dir_/native, a null sink, a 440 Hz sine source
    // as microphone, and a 660 Hz sine played into the sink.
    std::vector<std::string> args = {
        "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
        "-F", "/dev/null",
        "--load=module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1",
        "--load=module-null-sink sink_name=sorvi_test_sink",
        "--load=module-sine-source source_name=sorvi_test_mic frequency=440 rate=48000",
        "--load=module-sine sink=sorvi_test_sink frequency=660"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child gets only these variables, so its home, runtime and config directories are all the
    // temporary directory.
    std::vector<std::string> env = {"HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_, "XDG_CONFIG_HOME=" + dir_,
                                    "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = dir_ + "/pulseaudio.log";
    // stdout goes to pulseaudio.log and stderr is duplicated onto it.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // On spawn failure pid_ is -1, so the wait loop and kill are skipped and ready() stays false,
    // which makes the test skip.
    if (posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Up to 100 polls of 50 ms, 5 s in all, stopping as soon as the socket exists.
    for (int i = 0; i < 100 && pid_ > 0 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~PulseServer() {
    if (pid_ > 0) {
      // SIGTERM, then waitpid reaps the child before its directory is removed.
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    RunCommand("rm -rf '" + dir_ + "'");
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // The server counts as ready once its socket file exists.
  bool ready() const {
    struct stat st;
    return stat(socket_.c_str(), &st) == 0;
  }
  std::string address() const { return "unix:" + socket_; }

 private:
  std::string dir_, socket_;
  pid_t pid_ = -1;
};

// Switches the process to the test's server and real (not fake) devices.
class PulseEnv {
 public:
  explicit PulseEnv(const std::string& server) {
    saved_server_ = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
    saved_fake_ = std::getenv("SORVI_FAKE_DEVICES") ? std::getenv("SORVI_FAKE_DEVICES") : "";
    setenv("PULSE_SERVER", server.c_str(), 1);
    unsetenv("SORVI_FAKE_DEVICES");
  }
  // PULSE_SERVER is always set back, to an empty string if it was unset; SORVI_FAKE_DEVICES comes
  // back only if it held a value.
  ~PulseEnv() {
    setenv("PULSE_SERVER", saved_server_.c_str(), 1);
    if (!saved_fake_.empty()) setenv("SORVI_FAKE_DEVICES", saved_fake_.c_str(), 1);
  }
  PulseEnv(const PulseEnv&) = delete;
  PulseEnv& operator=(const PulseEnv&) = delete;

 private:
  std::string saved_server_, saved_fake_;
};

// The device_id values from the type's default properties, in list order.
std::vector<std::string> Values(const char* id) {
  std::vector<std::string> out;
  obs_properties_t* props = obs_get_source_properties(id);
  obs_property_t* list = obs_properties_get(props, "device_id");
  for (size_t i = 0; i < obs_property_list_item_count(list); ++i) out.push_back(obs_property_list_item_string(list, i));
  obs_properties_destroy(props);
  return out;
}

// Counts sign changes between neighbouring samples, two per cycle, over the duration at 48000 Hz:
// 440 Hz for 1 s gives about 880 crossings, so 440. Returns 0 when from is past the end.
double Frequency(const std::vector<float>& s, size_t from) {
  size_t crossings = 0;
  for (size_t i = from + 1; i < s.size(); ++i)
    if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
  return s.size() > from ? crossings / 2.0 / (double(s.size() - from) / 48000.0) : 0.0;
}

TEST(PulseAudioCapture, ListsAndRecordsRealDevices) {
  PulseServer server;
  if (!server.ready()) GTEST_SKIP() << "pulseaudio could not be started (scripts/setup installs it)";
  PulseEnv env(server.address());

  // Each list holds default first, then the server's device; the output list names the null sink's
  // monitor.
  EXPECT_EQ(Values("coreaudio_input_capture"), (std::vector<std::string>{"default", "sorvi_test_mic"}));
  EXPECT_EQ(Values("coreaudio_output_capture"), (std::vector<std::string>{"default", "sorvi_test_sink.monitor"}));

  struct Case {
    const char* id;
    const char* device;
    double frequency;
  } cases[] = {
      {"coreaudio_input_capture", "sorvi_test_mic", 440},
      {"coreaudio_input_capture", "default", 440},
      {"coreaudio_output_capture", "sorvi_test_sink.monitor", 660},
      {"coreaudio_output_capture", "default", 660},
  };
  for (const Case& c : cases) {
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "device_id", c.device);
    obs_source_t* source = obs_source_create(c.id, (std::string("pulse-") + c.id + c.device).c_str(), settings, nullptr);
    obs_data_release(settings);
    ASSERT_NE(source, nullptr);
    std::vector<float> samples;
    {
      AudioCollector audio(source);
      // Waits for 36000 samples (0.75 s at 48 kHz) or 6 s, whichever comes first.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
      while (audio.Samples().size() < 36000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      samples = audio.Samples();
    }
    obs_source_release(source);
    // At least 24000 samples (0.5 s) are needed for the checks below.
    ASSERT_GE(samples.size(), 24000u) << c.id << " " << c.device;
    double sum = 0;
    // The first 4800 samples (0.1 s) of start-up are left out of the level check.
    for (size_t i = 4800; i < samples.size(); ++i) sum += double(samples[i]) * samples[i];
    EXPECT_GT(std::sqrt(sum / double(samples.size() - 4800)), 0.01) << c.device;
    // 5% tolerance: 440 ± 22 Hz for the microphone, 660 ± 33 Hz for the sink.
    EXPECT_NEAR(Frequency(samples, 4800), c.frequency, c.frequency * 0.05) << c.id << " " << c.device;
  }
}

}  // namespace
}  // namespace sorvi_test
