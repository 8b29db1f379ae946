/*
 * Tests how FilePath splits and joins paths, writing, appending, reading and deleting files,
 * changing the working directory, and the PathService keys for the running executable. TempDir
 * creates a unique directory with mkdtemp and deletes it recursively when destroyed, so each test
 * works inside its own tree.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "base/file_path.h"
#include "base/file_util.h"
#include "base/path_service.h"

namespace {

class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/tessbase-test-XXXXXX";
    path_ = base::FilePath(mkdtemp(tmpl));
  }
  ~TempDir() { base::DeleteFile(path_, true); }
  const base::FilePath& path() const { return path_; }

 private:
  base::FilePath path_;
};

TEST(FilePathTest, Components) {
  struct Case { const char* path; const char* dir; const char* base; const char* ext; };
  // A trailing slash is ignored, a bare name has dir ".", and the root is its own dir and base.
  // Only the last dot gives the extension, and a leading dot on its own does not start one.
  const Case cases[] = {
      {"/a/b/c.txt", "/a/b", "c.txt", ".txt"},
      {"/a/b/", "/a", "b", ""},
      {"c", ".", "c", ""},
      {"/", "/", "/", ""},
      {"/a", "/", "a", ""},
      {"a/b.tar.gz", "a", "b.tar.gz", ".gz"},
      {"/a/.hidden", "/a", ".hidden", ""},
  };
  for (const Case& c : cases) {
    base::FilePath p(c.path);
    EXPECT_EQ(c.dir, p.DirName().value()) << c.path;
    EXPECT_EQ(c.base, p.BaseName().value()) << c.path;
    EXPECT_EQ(c.ext, p.Extension()) << c.path;
  }
  EXPECT_EQ("/a/b", base::FilePath("/a").Append("b").value());
  EXPECT_EQ("/a/b", base::FilePath("/a/").AppendASCII("b").value());
  EXPECT_EQ("/b", base::FilePath("/").Append("b").value());
  EXPECT_EQ("\xE4\xB8\xAD/x", base::FilePath::FromUTF8Unsafe("\xE4\xB8\xAD").Append("x").AsUTF8Unsafe());
  // Only a whole ".." component counts; "..b" is an ordinary name.
  EXPECT_TRUE(base::FilePath("a/../b").ReferencesParent());
  EXPECT_FALSE(base::FilePath("a/..b").ReferencesParent());
}

TEST(FileUtilTest, WriteAppendReadDelete) {
  TempDir tmp;
  base::FilePath dir = tmp.path().Append("x/y");
  ASSERT_TRUE(base::CreateDirectory(dir));
  base::FilePath f = dir.Append("f.txt");
  EXPECT_EQ(5, file_util::WriteFile(f, "hello", 5));
  EXPECT_EQ(6, file_util::AppendToFile(f, " world", 6));
  std::string s;
  ASSERT_TRUE(base::ReadFileToString(f, &s));
  EXPECT_EQ("hello world", s);
  EXPECT_EQ(2, file_util::WriteFile(f, "hi", 2));  // WriteFile replaces
  ASSERT_TRUE(base::ReadFileToString(f, &s));
  EXPECT_EQ("hi", s);
  int64_t size = 0;
  EXPECT_TRUE(base::GetFileSize(f, &size));
  EXPECT_EQ(2, size);
  // A non-recursive delete of a directory that still holds f.txt fails. The recursive delete
  // removes the directory together with the file.
  EXPECT_FALSE(base::DeleteFile(tmp.path().Append("x"), false));  // not empty
  EXPECT_TRUE(base::DeleteFile(tmp.path().Append("x"), true));
  EXPECT_FALSE(base::PathExists(f));
  EXPECT_TRUE(base::DeleteFile(f, false));  // already gone: fine
  EXPECT_FALSE(base::ReadFileToString(f, &s));
  // WriteFile does not create missing parent directories, and it reports the failure as -1 instead
  // of a byte count.
  EXPECT_EQ(-1, file_util::WriteFile(tmp.path().Append("no/such/dir/f"), "x", 1));
}

TEST(FileUtilTest, SetCurrentDirectory) {
  TempDir tmp;
  base::FilePath before;
  ASSERT_TRUE(base::GetCurrentDirectory(&before));
  ASSERT_TRUE(file_util::SetCurrentDirectory(tmp.path()));
  base::FilePath now;
  ASSERT_TRUE(base::GetCurrentDirectory(&now));
  char real[PATH_MAX];
  // The working directory is compared with the temp path after realpath, because getcwd reports a
  // path with symlinks resolved.
  ASSERT_NE(nullptr, realpath(tmp.path().value().c_str(), real));
  EXPECT_EQ(real, now.value());
  EXPECT_FALSE(file_util::SetCurrentDirectory(tmp.path().Append("missing")));
  // Restores the original directory so later tests' relative paths are unaffected.
  ASSERT_TRUE(file_util::SetCurrentDirectory(before));
}

TEST(PathServiceTest, Key5IsTheRunningExecutable) {
  base::FilePath exe;
  ASSERT_TRUE(PathService::Get(5, &exe));
  EXPECT_EQ(base::FILE_EXE, 5);
  char real[PATH_MAX];
  // readlink does not add a terminator, so one byte of the buffer is kept back for the one written
  // below.
  ssize_t n = readlink("/proc/self/exe", real, sizeof(real) - 1);
  ASSERT_GT(n, 0);
  real[n] = 0;
  EXPECT_EQ(real, exe.value());
  // The test binary's own name is checked, so this test passes only in the tessbase_tests
  // executable.
  EXPECT_EQ("tessbase_tests", exe.BaseName().value());
  EXPECT_TRUE(exe.IsAbsolute());
  base::FilePath dir;
  ASSERT_TRUE(PathService::Get(base::DIR_EXE, &dir));
  EXPECT_EQ(exe.DirName(), dir);
  // A key PathService does not know fails instead of producing a path.
  EXPECT_FALSE(PathService::Get(999, &dir));
}

}  // namespace
