// The replay playlist fallback against a local HTTP server that serves an
// HLS playlist and its segments: parsing, downloads, hostile names, and the
// reports and files of the whole export.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "ExportMp4.h"
#include "ExportMp4ByM3u8.h"
#include "ToolsTestUtil.h"
#include "base/command_line.h"
#include "switches.h"

namespace {
using namespace tools_test;
namespace fs = std::filesystem;

// The duration is read from an EXTINF line up to its comma. Here the total is 9.8 + 0 + 2.5 =
// 12.3. The name drops the query and keeps what follows the first '/': "a/b/c.ts" becomes
// "b/c.ts". CRLF, comments and blank lines are skipped, and a final EXTINF with no URI adds no
// segment.
TEST(M3u8Parse, DurationsNamesAndUris) {
  tools::TsInfo info;
  tools::ParseM3u8Info(
      "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:9.8,title\nseg/123.ts?auth=1\n#EXTINF:9.8\na/b/c.ts\n"
      "# comment\n\n#EXTINF:2.5,\r\nplain.ts\r\n#EXTINF:4,",
      info);
  ASSERT_EQ(3u, info.segments.size());
  EXPECT_DOUBLE_EQ(9.8 + 2.5, info.total_duration);
  EXPECT_EQ("123.ts", info.segments[0].name);
  EXPECT_EQ("seg/123.ts?auth=1", info.segments[0].uri);
  EXPECT_DOUBLE_EQ(9.8, info.segments[0].duration);
  EXPECT_EQ("b/c.ts", info.segments[1].name);
  EXPECT_DOUBLE_EQ(0, info.segments[1].duration);  // no comma: no duration, still a segment
  EXPECT_EQ("plain.ts", info.segments[2].name);
  EXPECT_FALSE(info.segments[2].downloaded);
}

// A prefix and name are split out only when a '/' comes before the '?'. A URL without a query, or
// with a '/' only inside the query, gets the default prefix and an empty name.
TEST(M3u8Parse, PlaylistUrlPrefixAndName) {
  struct Case { const char* url; std::string prefix, name; };
  const Case cases[] = {
      {"http://h/app/abc.m3u8?k=v", "http://h/app/", "abc.m3u8"},
      {"http://h/app/abc.m3u8", tools::kDefaultReplayUrlPrefix, ""},
      {"abc.m3u8?x=/y", tools::kDefaultReplayUrlPrefix, ""},
  };
  for (const Case& c : cases) {
    std::string prefix, name;
    tools::SplitPlaylistUrl(c.url, &prefix, &name);
    EXPECT_EQ(c.prefix, prefix) << c.url;
    EXPECT_EQ(c.name, name) << c.url;
  }
}

// Every hostile input must map to a plain file name under 255 bytes, with no '/', that starts with
// the index padded to five digits and a dash. The inputs include empty, dot names, absolute paths,
// backslashes, an embedded NUL and 5000 characters. The same name with different indexes must give
// different results.
TEST(M3u8Parse, LocalNamesStayInsideTheirFolder) {
  for (const std::string& hostile : std::vector<std::string>{"", ".", "..", "../../x.ts", "/etc/passwd", "b/../../c.ts", "a\\..\\b",
                                    std::string("n\0ul", 4), std::string(5000, 'a')}) {
    const std::string name = tools::SafeLocalName(7, hostile);
    EXPECT_TRUE(tools::IsPlainFileName(name)) << name;
    EXPECT_EQ(std::string::npos, name.find('/'));
    EXPECT_EQ(0u, name.rfind("00007-", 0));
    EXPECT_LT(name.size(), 255u);
  }
  EXPECT_NE(tools::SafeLocalName(1, "a.ts"), tools::SafeLocalName(2, "a.ts"));
}

// Only segments that are downloaded and have plain names are joined, in playlist order. "missing"
// is skipped as not downloaded, and "../outside-secret" is skipped although it is marked
// downloaded. That leaves "AAA" + "BB".
TEST(M3u8Parse, MergeJoinsSegmentsInOrderAndReadsOnlyPlainNames) {
  const std::string dir = MakeTempDir("merge");
  std::ofstream(dir + "/one") << "AAA";
  std::ofstream(dir + "/two") << "BB";
  std::ofstream(dir + "/../outside-secret") << "SECRET";
  tools::TsInfo info;
  info.segments = {{"one", "", 1, true}, {"missing", "", 1, false}, {"../outside-secret", "", 1, true}, {"two", "", 1, true}};
  tools::MergeTsFiles(dir, info, dir + "/merged.ts");
  EXPECT_EQ("AAABB", ReadFile(dir + "/merged.ts"));
  std::remove((dir + "/../outside-secret").c_str());
  RemoveTree(dir);
}

class FallbackTest : public ::testing::Test {
 protected:
  // Runs once for the suite. XDG_CONFIG_HOME puts the download folder under home_ (see
  // DownloadDir). The command line is created if needed so the fallback switch can be appended.
  // The log is captured for the late-stream checks. Six 2-s segments at 30 fps give the 360 video
  // frames checked below.
  static void SetUpTestSuite() {
    home_ = MakeTempDir("fallback-home");
    setenv("XDG_RUNTIME_DIR", home_.c_str(), 1);  // no one-way server: events are dropped
    setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
    if (!CommandLine::ForCurrentProcess()) {
      const char* argv[] = {"tools_fallback_tests"};
      CommandLine::Init(1, argv);
    }
    switches::AppendSwitch(switches::kExportCanFallback, "");
    CaptureLog();
    // 12 s of video and audio as six 2-s segments.
    hls_ = MakeTempDir("hls");
    ASSERT_EQ(0, Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30 -f lavfi -i "
                     "sine=sample_rate=44100 -t 12 -c:v libx264 -preset ultrafast -g 30 -c:a aac -f hls "
                     "-hls_time 2 -hls_list_size 0 -hls_segment_filename " + ShellQuote(hls_ + "/seg%03d.ts") + " " +
                     ShellQuote(hls_ + "/replay.m3u8")));
  }
  static void TearDownTestSuite() {
    RemoveTree(home_);
    RemoveTree(hls_);
  }
  void SetUp() override {
    out_ = MakeTempDir("fallback-out");
    ClearReports();
    tools::ResetCancelForTesting();
  }
  void TearDown() override {
    tools::ResetCancelForTesting();
    RemoveTree(out_);
  }
  static std::string DownloadDir() { return home_ + "/config/brisko/download"; }
  static bool DownloadDirEmpty() { return !fs::exists(DownloadDir()) || fs::is_empty(DownloadDir()); }
  // Runs of equal codes collapse into one. For example 4,1,1,1,5,1,1,3 becomes {4,1,5,1,3}, one
  // entry for each phase.
  static std::vector<int> Codes() {
    std::vector<int> codes;
    for (const Report& r : Reports())
      if (codes.empty() || codes.back() != r.code) codes.push_back(r.code);
    return codes;
  }

  static std::string home_, hls_;
  std::string out_;
};
std::string FallbackTest::home_;
std::string FallbackTest::hls_;

TEST_F(FallbackTest, RefusedRemuxFallsBackToThePlaylistAndCompletes) {
  HlsServer server(hls_, 1, {});
  ASSERT_GT(server.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/app/replay.m3u8?token=abc";
  const std::string target = out_ + "/replay.mp4";
  tools::ExportMp4(url, target, &RecordReport, false);

  // failed remux, download progress, merged, conversion progress, completed
  EXPECT_EQ((std::vector<int>{4, 1, 5, 1, 3}), Codes());
  // Progress reports in both the download and conversion phases stay at 99 or below.
  for (const Report& r : Reports()) {
    if (r.code == 1) {
      EXPECT_LE(r.value, 99);
    }
  }
  // 360 frames is 12 s at 30 fps. No merged .ts remains next to the target, and the download
  // folder is emptied.
  EXPECT_NEAR(12.0, StreamDuration(target, "v:0"), 0.1);
  EXPECT_EQ(360u, PacketDts(target, "v:0").size());
  EXPECT_TRUE(HasMoov(target));
  EXPECT_FALSE(FileExists(target + ".ts"));
  EXPECT_TRUE(DownloadDirEmpty());
}

TEST_F(FallbackTest, ASegmentThatAlwaysFailsMakesItShorter) {
  HlsServer server(hls_, 1, {"seg002.ts"});
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/app/replay.m3u8?k=v";
  const std::string target = out_ + "/short.mp4";
  tools::ExportMp4(url, target, &RecordReport, false);
  EXPECT_EQ(3, Reports().back().code);
  // Only progress reported before the merge report (code 5) counts as download progress.
  int download_max = 0;
  bool merged = false;
  for (const Report& r : Reports()) {
    if (r.code == 5) merged = true;
    if (r.code == 1 && !merged) download_max = std::max(download_max, r.value);
  }
  EXPECT_LE(download_max, 90);
  // Traced from the comment's numbers: 10 / 13.2 is about 76 %, which falls inside 70 to 90.
  EXPECT_GE(download_max, 70);  // 10 of 12 s arrived, of a 13.2-s budget
  // The gap of the missing 2 s stays (it is no jump to repair); its frames are gone.
  EXPECT_EQ(300u, PacketDts(target, "v:0").size());
  EXPECT_TRUE(DownloadDirEmpty());
}

TEST_F(FallbackTest, HostileSegmentNamesStayInThePrivateFolder) {
  // A playlist whose URIs try to climb out of the download folder.
  const std::string site = MakeTempDir("hostile-site");
  fs::copy_file(hls_ + "/seg000.ts", site + "/evil.ts");
  fs::copy_file(hls_ + "/seg001.ts", site + "/passwd");
  // The three URIs are a relative climb, an absolute path into out_, and "x/", whose name after
  // the slash is empty.
  std::ofstream(site + "/hostile.m3u8") << "#EXTM3U\n#EXTINF:2.0,\nx/../../../evil.ts\n#EXTINF:2.0,\n/"
                                        << out_ << "/passwd\n#EXTINF:2.0,\nx/\n";
  HlsServer server(site, 1, {});
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/..%2F../hostile.m3u8?a=b";
  tools::ExportMp4(url, out_ + "/h.mp4", &RecordReport, false);
  EXPECT_EQ(3, Reports().back().code);
  // 120 frames is 4 s at 30 fps, two segments' worth. No file may appear at any of the places the
  // names point to.
  EXPECT_EQ(120u, PacketDts(out_ + "/h.mp4", "v:0").size());
  EXPECT_FALSE(FileExists(out_ + "/passwd"));
  EXPECT_FALSE(FileExists(home_ + "/config/brisko/evil.ts"));
  EXPECT_FALSE(FileExists(home_ + "/config/evil.ts"));
  EXPECT_FALSE(FileExists(home_ + "/evil.ts"));
  EXPECT_TRUE(DownloadDirEmpty());
  RemoveTree(site);
}

// The server is destroyed at the end of the block, so the URL no longer answers. The export still
// tries the fallback (code 4) and then ends with failure code 0, error 1 and the OpenInput key,
// leaving no target.
TEST_F(FallbackTest, UnreachablePlaylistEndsWithAFailureReport) {
  std::string url;
  {
    HlsServer server(hls_, 0, {});
    url = "http://127.0.0.1:" + std::to_string(server.port()) + "/app/replay.m3u8?k=v";
  }  // the server is gone: nothing answers
  tools::ExportMp4(url, out_ + "/none.mp4", &RecordReport, false);
  EXPECT_EQ((std::vector<int>{4, 0}), Codes());
  EXPECT_EQ(1, Reports().back().error);
  EXPECT_EQ("Sorvi.ExportErr.OpenInput", Reports().back().text);
  EXPECT_FALSE(FileExists(out_ + "/none.mp4"));
}

// Replay segments: audio only, then video and audio on new PIDs, then audio
// only again (the first segment is long enough that reading the stream
// information never meets the video).
void MakeSegmentsWhoseSecondBringsTheVideo(const std::string& dir) {
  ASSERT_TRUE(MakeTsPiece(Tracks::kAudio, 30, 0, 0x100, dir + "/s0.ts"));
  ASSERT_TRUE(MakeTsPiece(Tracks::kBoth, 8, 30, 0x200, dir + "/s1.ts"));
  ASSERT_TRUE(MakeTsPiece(Tracks::kAudio, 30, 38, 0x100, dir + "/s2.ts"));
  // The playlist declares 30, 8 and 30 s, and only s1 carries video, on PID 0x200.
  std::ofstream(dir + "/late.m3u8") << "#EXTM3U\n#EXT-X-TARGETDURATION:30\n#EXTINF:30.0,\ns0.ts\n"
                                       "#EXTINF:8.0,\ns1.ts\n#EXTINF:30.0,\ns2.ts\n#EXT-X-ENDLIST\n";
}

// Expected result: the fallback runs first (code 4) and the export completes. Both audio PIDs give
// an AAC track, and the single 8-s H.264 track comes from s1. The log shows the video was found by
// reading packets, not from the stream information.
TEST_F(FallbackTest, SegmentsWhoseSecondBringsTheVideoGiveH264AndAac) {
  const std::string site = MakeTempDir("late-video-site");
  MakeSegmentsWhoseSecondBringsTheVideo(site);
  HlsServer server(site, 1, {});
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/app/late.m3u8?k=v";
  const std::string target = out_ + "/late.mp4";
  const size_t log_before = CapturedLog().size();
  tools::ExportMp4(url, target, &RecordReport, false);

  EXPECT_EQ(4, Codes().front());
  EXPECT_EQ(3, Reports().back().code);
  auto codecs = CodecNames(target);
  std::sort(codecs.begin(), codecs.end());
  EXPECT_EQ((std::vector<std::string>{"aac", "aac", "h264"}), codecs);
  EXPECT_NEAR(8.0, StreamDuration(target, "v:0"), 0.2);
  EXPECT_TRUE(Plays(target));
  const std::string log = CapturedLog().substr(log_before);
  EXPECT_NE(std::string::npos, log.find("(video, h264) found by reading the input")) << log;
  EXPECT_TRUE(DownloadDirEmpty());
  RemoveTree(site);
}

// A network source is not read twice: a stream it brings after the output
// was set up is left out, said once in the log, and the rest is exported.
TEST_F(FallbackTest, ANetworkSourceDropsAStreamThatComesLateWithOneLogLine) {
  const std::string site = MakeTempDir("late-video-net");
  MakeSegmentsWhoseSecondBringsTheVideo(site);
  // The three pieces are served as one plain .ts rather than as a playlist.
  ASSERT_TRUE(Join({site + "/s0.ts", site + "/s1.ts", site + "/s2.ts"}, site + "/joined.ts"));
  HlsServer server(site, 0, {});
  const std::string target = out_ + "/net.mp4";
  const size_t log_before = CapturedLog().size();
  tools::ExportMp4("http://127.0.0.1:" + std::to_string(server.port()) + "/joined.ts", target, &RecordReport,
                   false);

  // Only AAC is kept. The duration is about 30 + 8 + 30 = 68 s.
  EXPECT_EQ(3, Reports().back().code);
  EXPECT_EQ((std::vector<std::string>{"aac"}), CodecNames(target));
  EXPECT_NEAR(68.0, FormatDuration(target), 2.0);  // the segments' own audio priming adds a little
  EXPECT_TRUE(Plays(target));
  const std::string log = CapturedLog().substr(log_before);
  // Each late stream's line must appear, and the search from just after its first match must find
  // no second one.
  for (const char* stream : {"stream #1 ", "stream #2 "}) {
    const std::string line = std::string(stream) + "appeared after the output was set up";
    const size_t first = log.find(line);
    EXPECT_NE(std::string::npos, first) << log;
    EXPECT_EQ(std::string::npos, log.find(line, first + 1)) << log;
  }
  RemoveTree(site);
}

// Has the same signature as RecordReport, so it can be passed as the report callback. It requests
// the cancel at the first progress report.
void CancelDuringDownload(int code, int value, int error, std::string text) {
  RecordReport(code, value, error, text);
  if (code == 1) tools::CancelExportMp4();
}

TEST_F(FallbackTest, CancelDuringTheDownloadRemovesTheFolder) {
  HlsServer server(hls_, 1, {});
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/app/replay.m3u8?k=v";
  tools::ExportMp4(url, out_ + "/c.mp4", &CancelDuringDownload, false);
  EXPECT_EQ((std::vector<int>{4, 1, 2}), Codes());
  EXPECT_FALSE(FileExists(out_ + "/c.mp4.ts"));
  EXPECT_TRUE(DownloadDirEmpty());
}

}  // namespace
