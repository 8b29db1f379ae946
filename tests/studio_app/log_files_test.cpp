/*
 * Tests the helpers that parse dated file names and prune old log files. LogNameKey turns
 * "YYYY-MM-DD HH-MM-SS" names into one number and LiveNameKey turns "live-Y-M-D" names into one;
 * each gives 0 when the form does not match. DeleteOldestDatedFile is expected to remove only the
 * oldest matching file, one per call, and only while the folder holds more than the limit.
 * TempFolder gives each case its own folder, which is removed when it goes out of scope.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "log-handler.h"

namespace {
namespace fs = std::filesystem;

// Owns a fresh folder under /tmp and deletes it with everything inside on destruction.
class TempFolder {
 public:
  TempFolder() {
    char tmpl[] = "/tmp/sorvi-logs-XXXXXX";
    // mkdtemp rewrites the XXXXXX in the buffer, and that name is copied before the buffer goes.
    path_ = mkdtemp(tmpl);
  }
  ~TempFolder() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }
  void Touch(const std::string& name) const { std::ofstream(path_ + "/" + name) << "x"; }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.insert(e.path().filename().string());
    return names;
  }

 private:
  std::string path_;
};

TEST(LogNamesTest, Keys) {
  struct Case { const char* name; uint64_t date_time; uint64_t live; };
  // A key is the digits of the parts joined as written. "2024-05-01 13-05-09" gives
  // 20240501130509, and the unpadded "live-2024-5-1" gives the shorter 202451. A name whose digits
  // overflow 64 bits gives 0.
  const Case cases[] = {
      {"2024-05-01 13-05-09.mkv", 20240501130509ULL, 0},
      {"2024-05-01  13 - 05 - 09.txt", 20240501130509ULL, 0},  // white space between parts
      {"2024-05-01_13-05-09.mkv", 0, 0},                       // another separator: not dated
      {"live-2024-05-01.txt", 0, 20240501ULL},
      {"live-2024-05-01.csv.gz", 0, 20240501ULL},
      {"live-2024-5-1.txt", 0, 202451ULL},
      {"live-2024-05.txt", 0, 0},
      {"Live-2024-05-01.txt", 0, 0},
      {"notes.txt", 0, 0},
      {"live-99999999999999999999-01-01.txt", 0, 0},  // too long for 64 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.date_time, LogNameKey(c.name)) << c.name;
    EXPECT_EQ(c.live, LiveNameKey(c.name)) << c.name;
  }
}

TEST(LogNamesTest, GeneratedNamesHaveTheirForms) {
  EXPECT_TRUE(std::regex_match(GenerateLiveDateFilename("txt"), std::regex(R"(live-\d{4}-\d\d-\d\d\.txt)")));
  EXPECT_TRUE(std::regex_match(GenerateTimeDateFilename("mkv", false),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.mkv)")));
  EXPECT_TRUE(std::regex_match(GenerateTimeDateFilename("flv", true),
                               std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.flv)")));
  EXPECT_NE(0u, LogNameKey(GenerateTimeDateFilename("mkv", false)));
  EXPECT_NE(0u, LiveNameKey(GenerateLiveDateFilename("txt")));
  EXPECT_TRUE(std::regex_match(CurrentTimeString(), std::regex(R"(\d\d:\d\d:\d\d\.\d{3})")));
}

TEST(DeleteOldLogsTest, DeletesOnlyTheOldestAboveTheLimit) {
  TempFolder folder;
  for (const char* n : {"live-2024-05-01.csv.gz", "live-2024-05-02.csv.gz", "live-2024-05-03.csv.gz"})
    folder.Touch(n);
  // Three dated files with a limit of 2 is one too many, so the smallest key, 05-01, goes.
  EXPECT_EQ("live-2024-05-01.csv.gz", DeleteOldestDatedFile(folder.path(), false, 2));
  EXPECT_EQ((std::set<std::string>{"live-2024-05-02.csv.gz", "live-2024-05-03.csv.gz"}), folder.Names());
  EXPECT_EQ("", DeleteOldestDatedFile(folder.path(), false, 2));  // at the limit: nothing

  TempFolder four;
  for (const char* n : {"live-2024-05-04.txt", "live-2024-05-01.txt", "live-2024-05-03.txt", "live-2024-05-02.txt",
                        "live-99999999999999999999-01-01.txt", ".hidden-live-2000-01-01.txt", "other.txt"})
    four.Touch(n);
  fs::create_directory(four.path() + "/live-1999-01-01.txt");  // folders are skipped
  // Four valid dated files with a limit of 2, yet only one is removed. The overflowing, hidden and
  // undated names and the folder have no key.
  EXPECT_EQ("live-2024-05-01.txt", DeleteOldestDatedFile(four.path(), false, 2));  // one per call
  // Eight entries before (seven files plus the folder), one deleted, seven left.
  EXPECT_EQ(7u, four.Names().size());
  // Three dated files are still above the limit, but the oldest is named as the current log, and
  // the call deletes nothing at all.
  EXPECT_EQ("", DeleteOldestDatedFile(four.path(), false, 2, "live-2024-05-02.txt"));  // the current log stays

  TempFolder recordings;
  for (const char* n : {"2024-05-01 10-00-00.mkv", "2024-05-01 09-00-00.mkv", "live-2024-01-01.txt"})
    recordings.Touch(n);
  // With true, recording names are keyed and the live file is ignored. Two recordings exceed the
  // limit of 1, so the earlier, 09-00-00, is removed.
  EXPECT_EQ("2024-05-01 09-00-00.mkv", DeleteOldestDatedFile(recordings.path(), true, 1));
  // A folder that cannot be opened yields an empty name instead of an error.
  EXPECT_EQ("", DeleteOldestDatedFile("/nonexistent/folder", true, 0));
}

}  // namespace
