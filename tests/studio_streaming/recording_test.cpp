// The built studio recording to files (standard and FFmpeg modes, bad
// folder) and running its link-mic output across an output reset.
#include <gtest/gtest.h>

#include <fstream>

#include <regex>

#include "media_probe.h"
#include "streaming_fixture.h"

namespace {
using namespace stream_test;
using namespace std::chrono_literals;

// The link-mic output hands pictures and audio to its callbacks, and
// rebuilding the outputs while only it runs leaves it running.
TEST_F(StreamingTest, LinkMicOutputSurvivesAnOutputResetAndDeliversFrames) {
  Profile();
  auto p = Start("linkmic-sink,linkmic-start,wait:1500,linkmic-sink-counts,reset-outputs,wait:1000,linkmic-state,"
                 "linkmic-stop,close-when-idle");
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("link-mic output started")) << log;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(link-mic output active: (\d), video frames: (\d+), audio frames: (\d+))")))
      << log;
  EXPECT_EQ("1", m[1].str());
  EXPECT_GT(std::stol(m[2].str()), 10);
  EXPECT_GT(std::stol(m[3].str()), 1000);
  EXPECT_NE(std::string::npos, log.find("link-mic output stopped"));
  // The receiver got whole pictures at the output size and the 16-bit audio.
  ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(link-mic sink: video (\d+) frames of (\d+)x(\d+), audio (\d+) frames)")))
      << log;
  EXPECT_GT(std::stol(m[1].str()), 10);
  EXPECT_EQ("640", m[2].str());
  EXPECT_EQ("360", m[3].str());
  EXPECT_GT(std::stol(m[4].str()), 1000);
  ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(Number of memory leaks: (\d+))"))) << log;
  EXPECT_EQ("0", m[1].str()) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
}

struct RecordingCase {
  const char* name;
  const char* profile;  // extra profile lines; %s is the recording folder
  const char* extension;
  int width, height;
};

class RecordingTest : public StreamingTest, public ::testing::WithParamInterface<RecordingCase> {};

// Recording to a file in the profile's format: ffprobe reads it whole (the
// trailer is written), and a successful stop asks to open the folder.
TEST_P(RecordingTest, RecordsToAFileInTheProfileFormat) {
  const RecordingCase& c = GetParam();
  std::string extra = c.profile;
  for (size_t at; (at = extra.find("%s")) != std::string::npos;) extra.replace(at, 2, home_ + "/rec");
  Profile(extra);
  WriteProfileFile("recordEncoder.json", R"({"bitrate": 700})");
  auto p = Start("record-confirm-no,record-start,wait:4000,record-stop,close-when-idle");
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("==== Recording Start")) << log;
  EXPECT_NE(std::string::npos, log.find("==== Recording Stop"));
  EXPECT_NE(std::string::npos, log.find("output question: ConfirmRecord.Title / ConfirmRecord.Text"));
  EXPECT_EQ(std::string::npos, log.find("output message:")) << log;
  EXPECT_NE(std::string::npos,
            NthLine(log, "recording started state: ", 0).find("recording=1 delay=0 profileMenu=0"))
      << log;
  EXPECT_NE(std::string::npos,
            NthLine(log, "recording stopped state: ", 0).find("recording=0 delay=0 profileMenu=1"))
      << log;
  const std::string file = OnlyFileIn(home_ + "/rec");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(c.extension, fs::path(file).extension());
  const auto probe = outputs_test::ProbeMedia(file);
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_EQ("h264", probe.video_codec);
  EXPECT_EQ("aac", probe.audio_codec);
  EXPECT_EQ(c.width, probe.width);
  EXPECT_EQ(c.height, probe.height);
  EXPECT_GE(probe.duration, 3.0);
  // recordEncoder.json reaches the recording's own encoder.
  if (std::string(c.name) == "mp4_own_encoder")
    EXPECT_TRUE(std::regex_search(log, std::regex("'recording_h264': 320x180, [^\\n]*bitrate 700,"))) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RecordingTest,
    ::testing::Values(
        RecordingCase{"mkv_shared_encoder", "", ".mkv", 640, 360},
        RecordingCase{"mp4_own_encoder", "[AdvOut]\nRecFormat=mp4\nRecEncoder=obs_x264\nRecRescale=true\n"
                                         "RecRescaleRes=320x180\nRecTracks=2\n",
                      ".mp4", 320, 180},
        RecordingCase{"ffmpeg_mode_to_file",
                      "[AdvOut]\nRecType=FFmpeg\nFFOutputToFile=true\nFFFilePath=%s\nFFExtension=mkv\n"
                      "FFFormat=matroska\nFFVEncoder=libx264\nFFAEncoder=aac\nFFVBitrate=800\nFFABitrate=128\n"
                      "FFRescale=true\nFFRescaleRes=424x240\n",
                      ".mkv", 424, 240}),
    [](const ::testing::TestParamInfo<RecordingCase>& info) { return std::string(info.param.name); });

// A recording folder that is missing, or a file in the folder's place (one
// that cannot be written into): the bad-path message, and no output starts.
TEST_F(StreamingTest, RecordingIntoAFolderThatCannotBeWrittenShowsTheBadPathMessage) {
  for (const char* where : {"/no/such/folder", "/a-file"}) {
    SCOPED_TRACE(where);
    std::ofstream(home_ + "/a-file") << "not a folder";
    Profile("[AdvOut]\nRecFilePath=" + home_ + where + "\n");
    auto p = Start("record-start,output-state,close");
    ASSERT_TRUE(p->Wait(limit_.Left()));
    EXPECT_EQ(0, p->exit_code());
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("output message: Output.BadPath.Title / Output.BadPath.Text")) << log;
    EXPECT_EQ(std::string::npos, log.find("==== Recording Start"));
    EXPECT_EQ(std::string::npos, log.find("Output 'adv_file_output': stopping")) << "no output started";
    EXPECT_NE(std::string::npos, OutputState(log, 0).find("recording=0 delay=0 profileMenu=1")) << log;
    fs::remove_all(Brisko() + "/logs");
  }
}
// FFmpeg mode without a file: the recording output sends to FFURL.
TEST_F(StreamingTest, FFmpegModeSendsToItsUrl) {
  outputs_test::NginxRtmpServer nginx(home_ + "/nginx");
  ASSERT_TRUE(nginx.Start());
  Profile("[AdvOut]\nRecType=FFmpeg\nFFOutputToFile=false\nFFURL=" + nginx.Url("live") +
          "/ffout\nFFFormat=flv\nFFVEncoder=libx264\nFFAEncoder=aac\nFFVBitrate=800\nFFABitrate=128\n");
  auto p = Start("record-confirm-no,record-start,wait:4000,record-stop,close-when-idle");
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  nginx.Stop();
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("==== Recording Start")) << log;
  EXPECT_TRUE(fs::is_empty(home_ + "/rec"));
  const auto probe = outputs_test::ProbeMedia(nginx.RecordingPath("ffout"));
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_EQ("h264", probe.video_codec);
  EXPECT_EQ("aac", probe.audio_codec);
  EXPECT_EQ(640, probe.width);
  EXPECT_GE(probe.duration, 3.0);
}
}  // namespace
