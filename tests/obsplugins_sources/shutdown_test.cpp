// Sources still alive when libobs shuts down: obs_shutdown stops video and
// closes the audio output, then unloads the module and destroys the
// remaining sources; the sources' own threads must be gone before the
// first of these, and the process must get through the shutdown.
#include <gtest/gtest.h>
#include <obs.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "obs_test_env.h"

namespace {

// Names of this process's threads that start with `prefix` (thread names
// are cut to 15 characters).
std::vector<std::string> ThreadsNamed(std::string prefix) {
  prefix = prefix.substr(0, 15);
  std::vector<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  closedir(dir);
  return names;
}

bool WaitForThread(const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!ThreadsNamed(name).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Set when a source's "destroy" signal finds a device thread still running:
// the module's unload (before libobs destroys what is left) must have ended
// them all by then.
std::atomic<int> g_destroyed{0};
std::atomic<int> g_threads_at_destroy{0};

void OnDestroy(void*, calldata_t*) {
  ++g_destroyed;
  if (!ThreadsNamed("sorvi-fake").empty()) ++g_threads_at_destroy;
}

// Set when obs_shutdown, before it stops video and closes the audio output,
// finds a device thread still running. libobs frees the source types' data
// first, in the order of registration: the probe type below comes after our
// module's types.
std::atomic<int> g_threads_at_teardown{-1};

void RegisterTeardownProbe() {
  static int type_data;
  obs_source_info info = {};
  info.id = "sorvi_test_teardown_probe";
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_AUDIO;
  info.get_name = [](void*) -> const char* { return "teardown probe"; };
  info.create = [](obs_data_t*, obs_source_t*) -> void* { return &type_data; };
  info.destroy = [](void*) {};
  info.type_data = &type_data;
  info.free_type_data = [](void*) { g_threads_at_teardown = int(ThreadsNamed("sorvi-fake").size()); };
  obs_register_source(&info);
}

TEST(SourcesAtShutdown, DeviceThreadsEndBeforeLibobsTearsDown) {
  ASSERT_NO_FATAL_FAILURE(sorvi_test::StartObs());
  RegisterTeardownProbe();
  struct Case {
    const char* id;
    const char* key;
    const char* value;
    const char* thread;
  };
  const Case cases[] = {
      {"coreaudio_input_capture", "device_id", "fake-mic-1", "sorvi-fake-tone"},
      {"coreaudio_output_capture", "device_id", "default", "sorvi-fake-tone"},
      {"av_capture_input", "device", "fake-camera-0", "sorvi-fake-camera"},
  };
  // Each source stays alive on an output channel, as the studio keeps its
  // audio devices; libobs releases the channels only during obs_shutdown.
  uint32_t channel = 1;
  for (const Case& c : cases) {
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, c.key, c.value);
    obs_source_t* source = obs_source_create(c.id, c.id, settings, nullptr);
    obs_data_release(settings);
    ASSERT_NE(source, nullptr) << c.id;
    signal_handler_connect(obs_source_get_signal_handler(source), "destroy", OnDestroy, nullptr);
    obs_set_output_source(channel++, source);
    obs_source_release(source);
    EXPECT_TRUE(WaitForThread(c.thread)) << c.id;
  }
  // Audio and video keep flowing into libobs while it shuts down.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  obs_shutdown();
  EXPECT_EQ(g_threads_at_teardown, 0) << "device threads still ran when libobs began tearing audio and video down";
  EXPECT_TRUE(ThreadsNamed("sorvi-fake").empty());
  EXPECT_EQ(g_destroyed, 3);
  EXPECT_EQ(g_threads_at_destroy, 0);
}

}  // namespace
