// The helpers' logging library: line format, rotation, observer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "pllog/pllog.h"

namespace {

std::string Read(const std::string& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(PLLog, WritesFormattedLinesAndRotatesOnce) {
  pellum::test::TempDir dir;
  log_init(dir.path().c_str(), 0, 400);
  const std::string file = log_file_path();
  EXPECT_EQ(file, dir.path() + "/pllog_test.log");
  PLLogInfo("PL-IPC", "hello %d", 42);
  const std::string first = Read(file);
  EXPECT_TRUE(std::regex_search(first, std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} INFO \[PL-IPC\] pllog_test\.cpp:\d+ hello 42\n$)")))
      << first;
  // Several threads at once: whole lines only, and the file never grows far
  // past its limit (one rotation keeps the previous file).
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) PLLogWarn("UTIL", "thread %d line %d", t, i);
    });
  for (auto& th : threads) th.join();
  EXPECT_TRUE(std::filesystem::exists(file + ".1"));
  EXPECT_FALSE(std::filesystem::exists(file + ".2"));
  EXPECT_LE(std::filesystem::file_size(file), 400u);
  for (const std::string& f : {file, file + ".1"}) {
    std::istringstream lines(Read(f));
    std::string line;
    while (std::getline(lines, line))
      EXPECT_TRUE(std::regex_search(line, std::regex(R"( WARN \[UTIL\] pllog_test\.cpp:\d+ thread \d line \d+$|hello 42$)")))
          << line;
  }
  log_init(nullptr, 1, 0);
}

// A fresh profile has no log folder yet: log_init makes it (and its missing
// parents) private to the user and the first line lands in the file. A
// folder that cannot be made (a file in its place) leaves lines on stderr.
TEST(PLLog, CreatesAMissingFolderPrivately) {
  pellum::test::TempDir dir;
  const std::string folder = dir / "data/PellumMac/log/drive";
  log_init(folder.c_str(), 0, 0);
  EXPECT_EQ(std::string(log_file_path()), folder + "/pllog_test.log");
  PLLogInfo("UTIL", "first line");
  EXPECT_NE(Read(folder + "/pllog_test.log").find("first line\n"), std::string::npos);
  for (const std::string& f : {dir / "data", dir / "data/PellumMac", dir / "data/PellumMac/log", folder}) {
    struct stat st {};
    ASSERT_EQ(stat(f.c_str(), &st), 0) << f;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
  }
  // An existing folder keeps its mode.
  chmod((dir / "data").c_str(), 0755);
  log_init(folder.c_str(), 0, 0);
  struct stat st {};
  ASSERT_EQ(stat((dir / "data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  std::ofstream(dir / "blocker") << "x";
  const std::string blocked = dir / "blocker/log";
  log_init(blocked.c_str(), 0, 0);
  EXPECT_EQ(std::string(log_file_path()), "");
  log_init(nullptr, 1, 0);
}

}  // namespace
