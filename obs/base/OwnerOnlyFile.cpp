/*
 * Saves files that only their owner may read. WriteOwnerOnlyFileSafe writes a 0600 temporary file
 * beside the target and syncs it. It then links the old target under a backup name and renames the
 * temporary file over the target. The other two functions only create files or adjust modes.
 */
#include "OwnerOnlyFile.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool WriteOwnerOnlyFileSafe(const char* path, const char* text, const char* tmpExt, const char* bakExt) {
  const std::string tmp = std::string(path) + "." + tmpExt;
  const std::string bak = std::string(path) + "." + bakExt;
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // open applies its mode only when it creates the file, so a leftover temporary file would keep
  // its old mode without this call.
  bool ok = ::fchmod(fd, 0600) == 0;
  const size_t size = std::strlen(text);
  size_t written = 0;
  // write may store fewer bytes than asked, so the loop resumes at the offset reached. EINTR
  // retries, while zero or any other error fails the save.
  while (ok && written < size) {
    const ssize_t n = ::write(fd, text + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else written += static_cast<size_t>(n);
  }
  // Syncing before the rename means the target is never replaced by a file whose data may not yet
  // be on disk.
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // The backup is a second link to the old file, so `path` stays in place
  // until the atomic rename below replaces it.
  if (::access(path, F_OK) == 0) {
    ::unlink(bak.c_str());
    // The backup is best effort: a failed link leaves no backup, but the save still goes on.
    if (::link(path, bak.c_str()) == 0) ::chmod(bak.c_str(), 0600);
  }
  if (::rename(tmp.c_str(), path) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}


void PrepareOwnerOnlySave(const char* path, const char* tmpExt) {
  const std::string tmp = std::string(path) + "." + tmpExt;
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
  // A missing path stays missing, since chmod runs only after access has found the file.
  if (::access(path, F_OK) == 0) ::chmod(path, 0600);
}

bool MakeOwnerOnly(const char* path) { return ::chmod(path, 0600) == 0; }
