// Resolution texts and the owner-only file writer of service.json.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "OwnerOnlyFile.h"
#include "ResolutionText.h"

// One parse case: the input text, whether parsing should succeed, and the width and height
// expected when it does.
struct ParseCase {
  const char* text;
  bool ok;
  uint32_t cx;
  uint32_t cy;
};

class ResolutionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ResolutionParse, AcceptsDigitsXDigitsOnly) {
  const ParseCase c = GetParam();
  // Seeding cx with 7 and cy with 9 lets a failing case prove that the outputs were left
  // untouched.
  uint32_t cx = 7, cy = 9;
  EXPECT_EQ(ParseResolution(c.text, cx, cy), c.ok) << c.text;
  EXPECT_EQ(cx, c.ok ? c.cx : 7u);
  EXPECT_EQ(cy, c.ok ? c.cy : 9u);
}

// Surrounding whitespace and either case of x are accepted. 4294967295 is the largest 32-bit value
// and passes, while 4294967296 or an eleven-digit number fails. Signs, a trailing letter, a
// missing side and a space inside a number also fail.
INSTANTIATE_TEST_SUITE_P(
    Texts, ResolutionParse,
    ::testing::Values(ParseCase{"1920x1080", true, 1920, 1080}, ParseCase{" 1920 X 1080 ", true, 1920, 1080},
                      ParseCase{"\t1280\tx\t720\n", true, 1280, 720}, ParseCase{"0x0", true, 0, 0},
                      ParseCase{"4294967295x1", true, 4294967295u, 1}, ParseCase{"1920x1080p", false, 0, 0},
                      ParseCase{"x720", false, 0, 0}, ParseCase{"-1280x720", false, 0, 0},
                      ParseCase{"1280x", false, 0, 0}, ParseCase{"1280", false, 0, 0}, ParseCase{"", false, 0, 0},
                      ParseCase{"99999999999x1", false, 0, 0}, ParseCase{"1x4294967296", false, 0, 0},
                      ParseCase{"12 80x720", false, 0, 0}, ParseCase{"1280x+720", false, 0, 0}));

TEST(ResolutionText, JoinsWithX) {
  EXPECT_EQ(ResolutionText(1280, 720), "1280x720");
  EXPECT_EQ(ResolutionText(0, 0), "0x0");
  uint32_t cx = 0, cy = 0;
  // The prefix scan stops after the height and ignores the rest of the text, but it still needs
  // digits after the x.
  EXPECT_TRUE(ScanResolutionPrefix("1280x720 and more", cx, cy));
  EXPECT_EQ(cx, 1280u);
  EXPECT_EQ(cy, 720u);
  EXPECT_FALSE(ScanResolutionPrefix("1280x", cx, cy));
  EXPECT_FALSE(ParseResolution(nullptr, cx, cy));
}

namespace {

// Returns 0 when stat fails, so a missing file never compares equal to 0600.
mode_t Mode(const QString& path) {
  struct stat st {};
  if (::stat(path.toUtf8().constData(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(OwnerOnlyFile, WritesOwnerOnlyAndKeepsTheOldFileAsBackup) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/service.json";
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    // The old file is made 0644 so the test can show that the writer narrows the mode of both the
    // new file and the backup.
    old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
  }
  ASSERT_EQ(Mode(path), 0644u);
  // The last two arguments are the suffixes of the temporary and backup files, path.tmp and
  // path.bak.
  ASSERT_TRUE(WriteOwnerOnlyFileSafe(path.toUtf8().constData(), "{\"key\":\"secret\"}", "tmp", "bak"));
  EXPECT_EQ(Read(path), "{\"key\":\"secret\"}");
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Read(path + ".bak"), "old");
  EXPECT_EQ(Mode(path + ".bak"), 0600u);
  EXPECT_FALSE(QFile::exists(path + ".tmp"));

  // A leftover temporary file of another mode does not widen the new file.
  {
    // A leftover path.tmp with other-readable permissions must not pass its mode on to the file
    // that replaces service.json.
    QFile tmp(path + ".tmp");
    ASSERT_TRUE(tmp.open(QIODevice::WriteOnly));
    tmp.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
  }
  ASSERT_TRUE(WriteOwnerOnlyFileSafe(path.toUtf8().constData(), "second", "tmp", "bak"));
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Read(path), "second");
}

TEST(OwnerOnlyFile, AnUnwritableFolderFailsAndLeavesNothing) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/missing/service.json";
  // The parent folder does not exist, so the write fails and no file is created at the target
  // path.
  EXPECT_FALSE(WriteOwnerOnlyFileSafe(path.toUtf8().constData(), "x", "tmp", "bak"));
  EXPECT_FALSE(QFile::exists(path));
}
