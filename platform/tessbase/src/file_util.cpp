/*
 * Wrappers over POSIX calls and std::filesystem that report success as a bool or byte count
 * instead of throwing. Functions with an output pointer accept null and then only report success.
 * WriteFile and AppendToFile share one helper that opens, writes every byte and closes, differing
 * only in truncating versus appending.
 */
#include "base/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace base {
namespace fs = std::filesystem;

bool PathExists(const FilePath& path) {
  struct stat st;
  return stat(path.value().c_str(), &st) == 0;
}

bool DirectoryExists(const FilePath& path) {
  struct stat st;
  return stat(path.value().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectory(const FilePath& path) {
  std::error_code ec;
  // The error code is ignored; success is judged by whether a directory exists afterwards, so an
  // existing directory also returns true.
  fs::create_directories(path.value(), ec);
  return DirectoryExists(path);
}

bool DeleteFile(const FilePath& path, bool recursive) {
  std::error_code ec;
  struct stat st;
  // lstat looks at a symlink itself, so a link to a directory is unlinked, not followed; a path
  // that is already missing counts as deleted.
  if (lstat(path.value().c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) {
    if (recursive) {
      fs::remove_all(path.value(), ec);
      return !ec;
    }
    // Without recursion only an empty directory can be removed.
    return rmdir(path.value().c_str()) == 0;
  }
  return unlink(path.value().c_str()) == 0;
}

bool ReadFileToString(const FilePath& path, std::string* contents) {
  std::ifstream in(path.value(), std::ios::binary);
  if (!in) return false;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only bad() counts as failure; reaching end of file is the normal way the read stops.
  if (in.bad()) return false;
  if (contents) *contents = std::move(data);
  return true;
}

namespace {

// Loops because write may accept fewer bytes than asked; EINTR retries, any other error returns -1
// even after a partial write.
int WriteAll(int fd, const char* data, int size) {
  int done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<int>(n);
  }
  return done;
}

int WriteWithFlags(const FilePath& path, const char* data, int size, int flags) {
  if (size < 0) return -1;
  int fd = ::open(path.value().c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  int written = WriteAll(fd, data, size);
  // A close error reports failure even when every byte was written.
  if (::close(fd) != 0) return -1;
  return written;
}

}  // namespace

int WriteFile(const FilePath& path, const char* data, int size) {
  return WriteWithFlags(path, data, size, O_TRUNC);
}

int AppendToFile(const FilePath& path, const char* data, int size) {
  return WriteWithFlags(path, data, size, O_APPEND);
}

bool GetFileSize(const FilePath& path, int64_t* size) {
  struct stat st;
  if (stat(path.value().c_str(), &st) != 0) return false;
  if (size) *size = st.st_size;
  return true;
}

bool GetCurrentDirectory(FilePath* path) {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  if (ec) return false;
  if (path) *path = FilePath(cwd.string());
  return true;
}

bool SetCurrentDirectory(const FilePath& path) {
  return chdir(path.value().c_str()) == 0;
}

bool GetTempDir(FilePath* path) {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp, so this always returns true.
  if (path) *path = FilePath(tmp && *tmp ? tmp : "/tmp");
  return true;
}

bool CopyFile(const FilePath& from, const FilePath& to) {
  std::error_code ec;
  // An existing destination is overwritten.
  fs::copy_file(from.value(), to.value(), fs::copy_options::overwrite_existing, ec);
  return !ec;
}

bool Move(const FilePath& from, const FilePath& to) {
  std::error_code ec;
  fs::rename(from.value(), to.value(), ec);
  return !ec;
}

}  // namespace base
