// The export engine on real files made by the ffmpeg tool: MP4 output
// checked with ffprobe, timestamp repair, parts, error numbers, cancel and
// the usage event received by a one-way host server.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <memory>
#include <string>

#include "DtsRepair.h"
#include "ExportMp4.h"
#include "FakeOneWayHost.h"
#include "KJTransientRootProxy.h"
#include "RpcClientManager.h"
#include "ToolsTestUtil.h"
#include "base/command_line.h"
#include "switches.h"

namespace {
using namespace tools_test;
namespace fs = std::filesystem;

class ExportEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    runtime_ = MakeTempDir("runtime");
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (runtime_ + "/config").c_str(), 1);
    host_ = new pellum::test::FakeOneWayHost();
    ASSERT_TRUE(host_->Start(KJTransientRootProxy::SocketPathForName(kOneWayServerName)));
    inputs_ = MakeTempDir("inputs");
    CaptureLog();
  }
  static void TearDownTestSuite() {
    host_->Stop();
    delete host_;
    RemoveTree(runtime_);
    RemoveTree(inputs_);
  }
  void SetUp() override {
    dir_ = MakeTempDir("out");
    ClearReports();
    tools::ResetCancelForTesting();
    frames_before_ = host_->Frames().size();
  }
  void TearDown() override {
    tools::ResetCancelForTesting();
    RemoveTree(dir_);
  }

  // A 10-s FLV with H.264 and AAC (made once).
  static std::string Flv10() {
    const std::string path = inputs_ + "/ten.flv";
    if (!FileExists(path)) {
      EXPECT_EQ(0, Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30 -f lavfi -i "
                       "sine=frequency=440:sample_rate=44100 -t 10 -c:v libx264 -preset ultrafast -g 30 "
                       "-c:a aac " + ShellQuote(path)));
    }
    return path;
  }

  // Usage events that arrived since the test started.
  std::vector<std::string> NewEvents() {
    host_->WaitForFrames(frames_before_ + 1, std::chrono::milliseconds(300));
    std::vector<std::string> events;
    const auto frames = host_->Frames();
    for (size_t i = frames_before_; i < frames.size(); ++i)
      if (frames[i].command == 510) events.push_back(frames[i].payload);
    return events;
  }

  static Report Last() {
    const auto all = Reports();
    return all.empty() ? Report{-1, -1, -1, ""} : all.back();
  }

  static std::string runtime_;
  static std::string inputs_;
  static pellum::test::FakeOneWayHost* host_;
  std::string dir_;
  size_t frames_before_ = 0;
};

std::string ExportEngineTest::runtime_;
std::string ExportEngineTest::inputs_;
pellum::test::FakeOneWayHost* ExportEngineTest::host_ = nullptr;

TEST_F(ExportEngineTest, FlvBecomesAValidMp4AndTheResultReachesTheHost) {
  const std::string target = dir_ + "/out.mp4";
  tools::ExportMp4(Flv10(), target, &RecordReport, false);

  const auto reports = Reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(3, reports.back().code);
  EXPECT_EQ(100, reports.back().value);
  int last = 0;
  for (size_t i = 0; i + 1 < reports.size(); ++i) {
    EXPECT_EQ(1, reports[i].code);
    EXPECT_GT(reports[i].value, last);
    EXPECT_LE(reports[i].value, 99);
    last = reports[i].value;
  }
  EXPECT_GT(last, 80);

  EXPECT_NE(std::string::npos, FormatName(target).find("mp4"));
  auto codecs = CodecNames(target);
  std::sort(codecs.begin(), codecs.end());
  EXPECT_EQ((std::vector<std::string>{"aac", "h264"}), codecs);
  EXPECT_NEAR(10.0, FormatDuration(target), 0.1);
  EXPECT_TRUE(HasMoov(target));
  const auto dts = PacketDts(target, "v:0");
  ASSERT_GT(dts.size(), 250u);
  for (size_t i = 1; i < dts.size(); ++i) ASSERT_LT(dts[i - 1], dts[i]) << "packet " << i;

  const auto events = NewEvents();
  ASSERT_EQ(1u, events.size());
  EXPECT_NE(std::string::npos, events[0].find("export_mp4"));
  EXPECT_NE(std::string::npos, events[0].find("retcode\\\":0")) << events[0];
  EXPECT_NE(std::string::npos, CapturedLog().find("Total duration 10.0 seconds"));
}

TEST_F(ExportEngineTest, DtsJumpBetweenJoinedTsPartsIsRepaired) {
  const std::string a = dir_ + "/a.ts", b = dir_ + "/b.ts", joined = dir_ + "/joined.ts";
  const std::string make =
      "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30 -f lavfi -i sine=sample_rate=44100 -t 15 "
      "-c:v libx264 -preset ultrafast -g 30 -c:a aac ";
  ASSERT_EQ(0, Shell(make + ShellQuote(a)));
  ASSERT_EQ(0, Shell(make + "-output_ts_offset 120 " + ShellQuote(b)));
  ASSERT_EQ(0, Shell("cat " + ShellQuote(a) + " " + ShellQuote(b) + " > " + ShellQuote(joined)));

  const std::string target = dir_ + "/joined.mp4";
  tools::ExportMp4(joined, target, &RecordReport, false);
  EXPECT_EQ(3, Last().code);
  EXPECT_NEAR(30.0, StreamDuration(target, "v:0"), 0.2);
  EXPECT_NEAR(30.0, StreamDuration(target, "a:0"), 0.2);
  EXPECT_NE(std::string::npos, CapturedLog().find("video dts jump from: ")) << CapturedLog();
  EXPECT_NE(std::string::npos, CapturedLog().find("audio dts jump from: "));
}

TEST_F(ExportEngineTest, LongInputIsSplitIntoParts) {
  // 16 300 s of 16x16 video at 1 fps, a key frame every frame.
  const std::string src = inputs_ + "/long.flv";
  ASSERT_EQ(0, Shell("ffmpeg -v error -y -f lavfi -i color=c=blue:size=16x16:rate=1 -t 16300 -c:v libx264 "
                   "-preset ultrafast -g 1 " + ShellQuote(src)));
  const std::string target = dir_ + "/long.mp4";
  tools::ExportMp4(src, target, &RecordReport, false);

  EXPECT_EQ(3, Last().code);
  EXPECT_FALSE(FileExists(target));
  // 16 300 = 10 800 + 5 500 (more than half a part stays a part of its own).
  EXPECT_NEAR(10800, FormatDuration(dir_ + "/long_part0.mp4"), 1.5);
  EXPECT_NEAR(5500, FormatDuration(dir_ + "/long_part1.mp4"), 1.5);
  EXPECT_TRUE(HasMoov(dir_ + "/long_part1.mp4"));
  EXPECT_FALSE(FileExists(dir_ + "/long_part2.mp4"));
  const auto events = NewEvents();
  ASSERT_EQ(1u, events.size());
  EXPECT_NE(std::string::npos, events[0].find("retcode\\\":0"));

  // A target without ".mp4" gets distinct part names.
  ClearReports();
  tools::ExportMp4(src, dir_ + "/plain", &RecordReport, false);
  EXPECT_EQ(3, Last().code);
  EXPECT_NEAR(10800, FormatDuration(dir_ + "/plain_part0.mp4"), 1.5);
  EXPECT_NEAR(5500, FormatDuration(dir_ + "/plain_part1.mp4"), 1.5);

  // A part that can't be opened fails the export before anything is written.
  ClearReports();
  frames_before_ = host_->Frames().size();
  tools::ExportMp4(src, dir_ + "/no/such/folder/long.mp4", &RecordReport, false);
  ASSERT_EQ(1u, Reports().size());
  EXPECT_EQ(0, Last().code);
  EXPECT_EQ(0, Last().error);
  EXPECT_EQ("", Last().text);
  EXPECT_TRUE(NewEvents().empty());
}

// Recordings whose streams change on the way, as joined replay segments and
// interrupted recordings are: streams that start late on new PIDs, a stream
// that ends early, a file cut in the middle of a packet. Each export ends
// with its completion report and an MP4 that plays with every stream.
TEST_F(ExportEngineTest, RecordingsWhoseStreamsChangeBecomePlayableMp4s) {
  const int kDefaultPid = 0x100;
  struct Piece { Tracks tracks; int seconds, offset, pid; };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<std::string> codecs;  // sorted
    bool late;                        // a stream is found only by reading the input
    size_t cut;                       // bytes cut off the end (0: none)
  };
  const Case cases[] = {
      // Audio, then video and audio on new PIDs, then audio again on the first PID.
      {"audio-video-audio", {{Tracks::kAudio, 30, 0, kDefaultPid}, {Tracks::kBoth, 8, 30, 0x200},
                             {Tracks::kAudio, 30, 38, kDefaultPid}}, {"aac", "aac", "h264"}, true, 0},
      // Video, then video and audio (the audio on the next PID).
      {"video-then-both", {{Tracks::kVideo, 30, 0, kDefaultPid}, {Tracks::kBoth, 8, 30, kDefaultPid}},
       {"aac", "h264"}, true, 0},
      // Video and audio, then the audio goes on alone.
      {"video-vanishes", {{Tracks::kBoth, 10, 0, kDefaultPid}, {Tracks::kAudio, 20, 10, kDefaultPid + 1}},
       {"aac", "h264"}, false, 0},
      // Cut 1000 bytes before its end, in the middle of a transport packet.
      {"cut-mid-packet", {{Tracks::kBoth, 10, 0, kDefaultPid}}, {"aac", "h264"}, false, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths;
    for (const Piece& piece : c.pieces) {
      paths.push_back(dir_ + "/" + c.name + "-" + std::to_string(paths.size()) + ".ts");
      ASSERT_TRUE(MakeTsPiece(piece.tracks, piece.seconds, piece.offset, piece.pid, paths.back()));
    }
    const std::string src = dir_ + "/" + c.name + ".ts";
    ASSERT_TRUE(Join(paths, src));
    if (c.cut) {
      fs::resize_file(src, fs::file_size(src) - c.cut);
      ASSERT_NE(0u, fs::file_size(src) % 188);  // not at a packet boundary
    }

    ClearReports();
    const size_t log_before = CapturedLog().size();
    const std::string target = dir_ + "/" + c.name + ".mp4";
    tools::ExportMp4(src, target, &RecordReport, false);

    const auto reports = Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(3, reports.back().code);
    EXPECT_EQ(100, reports.back().value);
    for (size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_EQ(1, reports[i].code);
    auto codecs = CodecNames(target);
    std::sort(codecs.begin(), codecs.end());
    EXPECT_EQ(c.codecs, codecs);
    EXPECT_GT(FormatDuration(target), 0.0);
    EXPECT_TRUE(HasMoov(target));
    EXPECT_TRUE(Plays(target, c.cut == 0));  // the cut frame is copied as it is
    const std::string log = CapturedLog().substr(log_before);
    EXPECT_EQ(c.late, log.find("found by reading the input") != std::string::npos) << log;
    EXPECT_EQ(std::string::npos, log.find("its packets are dropped")) << log;
  }
}

TEST(ExportParts, LengthsAndNames) {
  struct Case { int total; std::vector<int> parts; };
  const Case cases[] = {
      {16201, {10800, 5401}}, {21600, {10800, 10800}}, {25000, {10800, 14200}},
      {27000, {10800, 16200}}, {27001, {10800, 10800, 5401}}, {16200, {16200}}, {100, {100}}, {0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.parts, tools::SplitPartLengths(c.total, 10800)) << c.total;
  EXPECT_EQ("/a/b_part0.mp4", tools::PartFileName("/a/b.mp4", 0));
  EXPECT_EQ("/a/b_part3.mp4", tools::PartFileName("/a/b.mp4.bak", 3));
  EXPECT_EQ("/a/b.mov_part1.mp4", tools::PartFileName("/a/b.mov", 1));
  EXPECT_NE(tools::PartFileName("/a/b", 0), tools::PartFileName("/a/b", 1));
}

TEST_F(ExportEngineTest, FailuresGiveTheirErrorNumbersAndKeys) {
  struct Case { std::string src, target; int error; const char* key; };
  const std::string bogus = dir_ + "/bogus.flv";
  // Text, not random bytes: random bytes now and then probe as some format
  // (an MPEG audio frame sync, say) and open.
  ASSERT_EQ(0, Shell("yes 'this is not a media file' | head -c 5000 > " + ShellQuote(bogus)));
  const Case cases[] = {
      {dir_ + "/missing.flv", dir_ + "/a.mp4", 1, "Sorvi.ExportErr.OpenInput"},
      {bogus, dir_ + "/b.mp4", 1, "Sorvi.ExportErr.OpenInput"},
      // Protocols outside the list are refused without any connection.
      {"rtmp://127.0.0.1:1/app/key", dir_ + "/c.mp4", 1, "Sorvi.ExportErr.OpenInput"},
      {"subfile,,start,0,end,100,,:" + Flv10(), dir_ + "/d.mp4", 1, "Sorvi.ExportErr.OpenInput"},
      {Flv10(), dir_ + "/no/such/folder/e.mp4", 7, "Sorvi.ExportErr.OpenOutputUrl"},
  };
  for (const Case& c : cases) {
    ClearReports();
    frames_before_ = host_->Frames().size();
    tools::ExportMp4(c.src, c.target, &RecordReport, false);
    const Report r = Last();
    EXPECT_EQ(0, r.code) << c.src;
    EXPECT_EQ(0, r.value) << c.src;
    EXPECT_EQ(c.error, r.error) << c.src;
    EXPECT_EQ(c.key, r.text) << c.src;
    EXPECT_EQ(1u, Reports().size()) << c.src;
    const auto events = NewEvents();
    ASSERT_EQ(1u, events.size()) << c.src;
    EXPECT_NE(std::string::npos, events[0].find("retcode\\\":" + std::to_string(c.error))) << events[0];
    EXPECT_FALSE(FileExists(c.target));
  }
}

void CancelAtTwenty(int code, int value, int error, std::string text) {
  RecordReport(code, value, error, text);
  if (code == 1 && value >= 20) tools::CancelExportMp4();
}

TEST_F(ExportEngineTest, CancelEndsWithTheCancelReportAndNoUsageEvent) {
  tools::ExportMp4(Flv10(), dir_ + "/x.mp4", &CancelAtTwenty, false);
  EXPECT_EQ(2, Last().code);
  for (const Report& r : Reports()) EXPECT_NE(3, r.code);
  EXPECT_TRUE(NewEvents().empty());
  EXPECT_NE(std::string::npos, CapturedLog().find("export canceled"));

  // Cancelled before it starts: nothing but the cancel report.
  ClearReports();
  tools::ExportMp4(Flv10(), dir_ + "/y.mp4", &RecordReport, false);
  ASSERT_EQ(1u, Reports().size());
  EXPECT_EQ(2, Last().code);
}

// Clears the time stamp of the first PES packet of every elementary stream of
// an MPEG-TS file (its header data becomes stuffing): the demuxer then gives
// each stream's first packet without a time stamp. The number of streams changed.
int DropFirstTimestamps(const std::string& path) {
  std::string ts = ReadFile(path);
  std::vector<int> done;
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    auto* p = reinterpret_cast<unsigned char*>(&ts[at]);
    if (p[0] != 0x47 || !(p[1] & 0x40) || !(p[3] & 0x10)) continue;  // no unit start or no payload
    const int pid = ((p[1] & 0x1f) << 8) | p[2];
    size_t i = 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
    if (i + 9 > 188 || p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
    const int stream_id = p[i + 3];
    if (stream_id < 0xc0 || stream_id > 0xef) continue;  // audio and video PES only
    if (std::find(done.begin(), done.end(), pid) != done.end()) continue;
    const size_t header_length = p[i + 8];
    if (!(p[i + 7] & 0xc0) || i + 9 + header_length > 188) continue;
    p[i + 7] &= 0x3f;
    std::memset(p + i + 9, 0xff, header_length);
    done.push_back(pid);
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << ts;
  return static_cast<int>(done.size());
}

// A recording whose first packets carry no time stamp: the progress counts
// from the first packet that has one, and rises to the end.
TEST_F(ExportEngineTest, FirstPacketWithoutTimestampStillGivesProgress) {
  const std::string src = dir_ + "/nopts.ts";
  ASSERT_TRUE(MakeTsPiece(Tracks::kBoth, 4, 0, 0x100, src));
  ASSERT_EQ(2, DropFirstTimestamps(src));
  // As the demuxer reads it: the first packet has neither time stamp.
  const std::string first =
      Output("ffprobe -v error -read_intervals %+#1 -show_entries packet=pts,dts -of csv=p=0 " + ShellQuote(src));
  ASSERT_EQ(0u, first.rfind("N/A,N/A", 0)) << first;
  tools::ExportMp4(src, dir_ + "/nopts.mp4", &RecordReport, false);
  const auto reports = Reports();
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(3, reports.back().code);
  int last = 0;
  for (size_t i = 0; i + 1 < reports.size(); ++i) {
    EXPECT_EQ(1, reports[i].code);
    EXPECT_GT(reports[i].value, last);
    last = reports[i].value;
  }
  EXPECT_GT(last, 80);
}

TEST_F(ExportEngineTest, UnknownDurationGivesNoProgressReports) {
  // Matroska written live into a pipe carries no duration.
  const std::string src = dir_ + "/live.mkv";
  ASSERT_EQ(0, Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 3 -c:v libx264 -preset "
                     "ultrafast -f matroska -live 1 pipe:1 > " + ShellQuote(src)));
  ASSERT_EQ("N/A\n", Output("ffprobe -v error -show_entries format=duration -of csv=p=0 " + ShellQuote(src)));
  const std::string target = dir_ + "/live.mp4";
  tools::ExportMp4(src, target, &RecordReport, false);
  ASSERT_EQ(1u, Reports().size());
  EXPECT_EQ(3, Last().code);
  EXPECT_EQ(75u, PacketDts(target, "v:0").size());
}

// A header that claims far more time than the file holds (a damaged or
// forged recording): the parts it would need are refused before any file is
// made, with the failure's number and key to the window and the usage event
// to the host.
TEST_F(ExportEngineTest, UnbelievableLengthIsRefusedBeforeAnyPartIsMade) {
  const std::string flv = inputs_ + "/two.flv";
  ASSERT_EQ(0, Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 2 -c:v libx264 -preset "
                     "ultrafast -g 10 " + ShellQuote(flv)));
  const std::string bytes = ReadFile(flv);
  const size_t at = bytes.find("duration");
  ASSERT_NE(std::string::npos, at);
  // Seconds in the header's metadata: 100 parts, 1 000 parts, and past what an int holds.
  for (const double seconds : {1080000.0, 1.08e7, 1e12}) {
    SCOPED_TRACE(seconds);
    std::string forged = bytes;
    uint64_t bits;
    std::memcpy(&bits, &seconds, sizeof bits);
    for (int i = 0; i < 8; ++i) forged[at + 9 + i] = char(bits >> (56 - 8 * i));  // AMF: a big-endian double
    const std::string src = dir_ + "/forged.flv";
    {
      std::ofstream out(src, std::ios::binary);
      out << forged;
    }
    ASSERT_NEAR(seconds, std::stod(Output("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                          ShellQuote(src))), 1.0);
    ClearReports();
    frames_before_ = host_->Frames().size();
    tools::ExportMp4(src, dir_ + "/forged.mp4", &RecordReport, false);
    ASSERT_EQ(1u, Reports().size());
    EXPECT_EQ(0, Last().code);
    EXPECT_EQ(2, Last().error);
    EXPECT_EQ("Sorvi.ExportErr.NoInputInfo", Last().text);
    size_t made = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) made += entry.path().extension() == ".mp4" ? 1 : 0;
    EXPECT_EQ(0u, made);
    const auto events = NewEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_NE(std::string::npos, events[0].find("retcode\\\":2")) << events[0];
  }
  // Just below the limit a length still splits (into 100 parts).
  EXPECT_EQ(100u, tools::SplitPartLengths(1079999, 10800).size());
}

}  // namespace

namespace {

TEST(DtsRepairRule, EstimatesOfTheUsualStep) {
  // Video: the most frequent step within a factor five of the weighted mean.
  EXPECT_EQ(3000, tools::DtsRepair::VideoEstimate({{3000, 290}, {6000, 10}}));
  EXPECT_EQ(3000, tools::DtsRepair::VideoEstimate({{1, 400}, {3000, 200}, {3003, 100}}));  // 1 is too far below
  EXPECT_EQ(40, tools::DtsRepair::VideoEstimate({{40, 5}, {41, 5}}));                      // ties keep the smaller
  EXPECT_EQ(0, tools::DtsRepair::VideoEstimate({}));
  // Other streams: the most frequent step, ties to the smaller.
  EXPECT_EQ(1024, tools::DtsRepair::OtherEstimate({{1024, 450}, {1025, 50}}));
  EXPECT_EQ(1, tools::DtsRepair::OtherEstimate({{1, 7}, {9, 7}}));
}

TEST(DtsRepairRule, JumpsBackwardStepsAndFirstPackets) {
  int64_t samples = 0;
  tools::DtsRepair video(tools::DtsRepair::Kind::kVideo, &samples);
  EXPECT_EQ(500, video.Repair(500, false));  // first packet unchanged
  int64_t dts = 500;
  for (int i = 0; i < 300; ++i) {
    dts += 10;
    EXPECT_EQ(dts, video.Repair(dts, false));
  }
  EXPECT_EQ(10, video.estimate());
  dts += 14990;  // below 1500 usual steps: kept as it is
  EXPECT_EQ(dts, video.Repair(dts, false));
  const int64_t last = dts;
  dts += 15000;  // a jump of 1500 steps continues one step after the last
  EXPECT_EQ(last + 10, video.Repair(dts, false));
  EXPECT_EQ(last + 10, video.Repair(dts - 5, false));  // backwards: the last dts again

  int64_t other_samples = 0;
  tools::DtsRepair audio(tools::DtsRepair::Kind::kOther, &other_samples);
  EXPECT_EQ(0, audio.Repair(90000, true));  // multipart: first packet at 0
  EXPECT_EQ(1024, audio.Repair(91024, true));
  audio.Restart();
  EXPECT_EQ(0, audio.Repair(95000, true));
}

}  // namespace
