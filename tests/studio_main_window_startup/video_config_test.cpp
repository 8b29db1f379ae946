// basic.ini to libobs video and audio: the profile's keys, their defaults and
// the switch-dependent defaults, each checked on the running studio's
// obs_get_video_info. The cases run side by side, each in its own home.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "log-handler.h"
#include "studio_process.h"
#include "support/test_limits.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One row of the table, with its expected fragments. `basicIni` is written verbatim as the
// profile's basic.ini, and only when it is non-empty. `videoInfo` and `audio` are found anywhere
// in the log with `find`, so a fragment that stops early also ignores the fields after it.
struct VideoCase {
  const char* name;
  const char* basicIni;  // empty: no basic.ini
  std::vector<std::string> switches;
  const char* videoInfo;  // expected "video info: ..." text (prefix)
  const char* audio;      // expected "audio reset: ..." text
};

// The expectations show the fallbacks. A zero base height falls back to 1920x1080 but keeps the
// stored output size. A common rate outside the table gives 30/1. With FPSType=2, FPSNum and
// FPSDen win over FPSCommon. An unknown ColorFormat gives RGBA. --link-mic picks I420 unless
// --degrade is given or a format is stored.
const VideoCase kCases[] = {
    {"fresh profile", "", {}, "video info: set base 1280x720 output 1280x720 fps 25/1 format NV12",
     "audio reset: 44100 Hz, stereo"},
    {"zero base height", "[Video]\nBaseCX=1280\nBaseCY=0\nOutputCX=640\nOutputCY=360\n", {},
     "video info: set base 1920x1080 output 640x360 fps 25/1", "audio reset: 44100 Hz, stereo"},
    {"zero output width", "[Video]\nBaseCX=960\nBaseCY=540\nOutputCX=0\n", {},
     "video info: set base 960x540 output 960x540", "audio reset: 44100 Hz, stereo"},
    {"common 29.97", "[Video]\nFPSType=0\nFPSCommon=29.97\n", {}, "video info: set base 1280x720 output 1280x720 fps 30000/1001",
     "audio reset: 44100 Hz, stereo"},
    {"common not in the table", "[Video]\nFPSType=0\nFPSCommon=24\n", {},
     "video info: set base 1280x720 output 1280x720 fps 30/1", "audio reset: 44100 Hz, stereo"},
    {"fraction", "[Video]\nFPSType=2\nFPSNum=60000\nFPSDen=1001\nFPSCommon=10\n", {},
     "video info: set base 1280x720 output 1280x720 fps 60000/1001", "audio reset: 44100 Hz, stereo"},
    {"lower-case formats", "[Video]\nColorFormat=nv12\n[Audio]\nChannelSetup=mono\nSampleRate=48000\n", {},
     "video info: set base 1280x720 output 1280x720 fps 25/1 format NV12", "audio reset: 48000 Hz, stereo"},
    {"I444 and mono", "[Video]\nColorFormat=I444\n[Audio]\nChannelSetup=Mono\n", {},
     "video info: set base 1280x720 output 1280x720 fps 25/1 format I444", "audio reset: 44100 Hz, mono"},
    {"unknown format", "[Video]\nColorFormat=YUY2\n", {}, "video info: set base 1280x720 output 1280x720 fps 25/1 format RGBA",
     "audio reset: 44100 Hz, stereo"},
    {"link-mic", "", {"--link-mic"}, "video info: set base 1280x720 output 1280x720 fps 25/1 format I420",
     "audio reset: 44100 Hz, stereo"},
    {"link-mic degraded", "", {"--link-mic", "--degrade"},
     "video info: set base 1280x720 output 1280x720 fps 25/1 format NV12", "audio reset: 44100 Hz, stereo"},
    {"link-mic stored format", "[Video]\nColorFormat=NV12\n", {"--link-mic"},
     "video info: set base 1280x720 output 1280x720 fps 25/1 format NV12", "audio reset: 44100 Hz, stereo"},
};

// `Log` reads the file named by `GenerateLiveDateFilename("txt")` under this run's own home, so
// the logs of parallel runs never mix.
struct StudioRun {
  const VideoCase* c;
  std::string home;
  std::unique_ptr<StudioProcess> process;
  std::string Log() const { return ReadFile(home + "/.config/brisko/logs/" + GenerateLiveDateFilename("txt")); }
};

TEST(VideoConfigTest, ProfileKeysReachLibobs) {
  // One limit for the whole test (below CTest's 240 s at the same scale): the
  // studios run side by side, and each end is awaited for what is left of it.
  const pellum::test::Deadline limit(200s);
  // When `PELLUM_BUILD_DIR` is unset, the binary is looked up under the current directory.
  const char* build = getenv("PELLUM_BUILD_DIR");
  std::vector<StudioRun> runs;
  for (const VideoCase& c : kCases) {
    // `mkdtemp` fills in the Xs in place, so each iteration needs a fresh writable array rather
    // than a string literal.
    char tmpl[] = "/tmp/sorvi-video-XXXXXX";
    // The process stays null until the profile is on disk, so the studio reads it at startup.
    StudioRun run{&c, mkdtemp(tmpl), nullptr};
    if (*c.basicIni) {
      const fs::path dir = fs::path(run.home) / ".config/brisko/basic/profiles/未命名";
      fs::create_directories(dir);
      std::ofstream(dir / "basic.ini") << c.basicIni;
    }
    // The fixed switches come first, and the case's extra switches are appended after them.
    std::vector<std::string> args{"--type=live", "--stand-alone", "--live-mode=2"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    // `HOME` and `XDG_CONFIG_HOME` point into the temporary home, keeping each studio's profile
    // and logs apart. `SORVI_TEST_ACTIONS` makes the studio log its video info and then close by
    // itself.
    run.process = std::make_unique<StudioProcess>(
        std::string(build ? build : ".") + "/bin/sorvi", args,
        std::map<std::string, std::string>{{"HOME", run.home},
                                           {"XDG_CONFIG_HOME", run.home + "/.config"},
                                           {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                           {"QT_QPA_PLATFORM", "xcb"},
                                           {"SORVI_TEST_ACTIONS", "video-info,close"}});
    // Every studio is started before any is awaited, so all the cases run at once.
    EXPECT_TRUE(run.process->Start()) << c.name;
    runs.push_back(std::move(run));
  }
  for (StudioRun& run : runs) {
    // `limit.Left()` is what remains of the shared 200 s, so each later wait gets only the time
    // the earlier ones left.
    EXPECT_TRUE(run.process->Wait(limit.Left())) << run.c->name;
    EXPECT_EQ(0, run.process->exit_code()) << run.c->name;
    const std::string log = run.Log();
    EXPECT_NE(std::string::npos, log.find(run.c->videoInfo)) << run.c->name << "\n" << log;
    EXPECT_NE(std::string::npos, log.find(run.c->audio)) << run.c->name;
    // `EXPECT` does not abort the test, so the home is removed even when a check above failed.
    fs::remove_all(run.home);
  }
}

}  // namespace
