/*
 * Decides whether a peer process runs an installed executable and reports its path and, when
 * present, the team identifier from its ELF note. signingInformation opens a pidfd when the caller
 * passes none, then resolves and opens /proc/<pid>/exe. It rejects files that are not regular, are
 * group- or other-writable, are owner-writable when the owner is the effective uid, or are neither
 * root-owned nor under a trusted prefix. It then reads the note and last polls the pidfd, refusing
 * a peer that exited during the checks. The team identifier is only returned in info, not compared
 * here.
 */
#include "PLLinuxCodeSignInspector.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "PLElfNote.h"

namespace {

// Closes the descriptor on every return path; a negative value owns nothing.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The timeout is zero, so this never blocks; a pidfd turns readable once its process has exited.
bool ProcessExited(int pidfd) {
  struct pollfd p = {pidfd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

}  // namespace

PLLinuxCodeSignInspector::PLLinuxCodeSignInspector(std::vector<std::string> trusted_prefixes)
    : trusted_prefixes_(std::move(trusted_prefixes)) {}

bool PLLinuxCodeSignInspector::underTrustedPrefix(const std::string& path) const {
  // Each prefix is resolved with realpath so it matches the resolved path /proc gives. It also
  // gets a trailing slash, so /opt/app does not match /opt/application.
  for (std::string prefix : trusted_prefixes_) {
    if (prefix.empty()) continue;
    char real[PATH_MAX];
    if (realpath(prefix.c_str(), real)) prefix = real;
    if (prefix.back() != '/') prefix += '/';
    if (path.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

bool PLLinuxCodeSignInspector::signingInformation(pid_t pid, int pidfd, PLSigningInformation* info,
                                                  std::string* error) {
  info->clear();
  if (pid <= 0) {
    *error = "invalid pid";
    return false;
  }
  int own_pidfd = -1;
  if (pidfd < 0) {
    own_pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    if (own_pidfd < 0) {
      *error = std::string("pidfd_open: ") + std::strerror(errno);
      return false;
    }
    pidfd = own_pidfd;
  }
  // Holds only a pidfd opened here; a pidfd passed in by the caller is left for the caller to
  // close.
  ScopedFd pin(own_pidfd);

  const std::string proc_exe = "/proc/" + std::to_string(pid) + "/exe";
  char target[PATH_MAX];
  // One byte is kept free for the terminator written below.
  ssize_t len = readlink(proc_exe.c_str(), target, sizeof target - 1);
  if (len <= 0) {
    *error = "cannot resolve executable: " + std::string(std::strerror(errno));
    return false;
  }
  target[len] = '\0';
  const std::string path = target;
  // Opening /proc/<pid>/exe reaches the file the process actually runs even if its path was
  // replaced since. The path string is only reported.
  ScopedFd exe(open(proc_exe.c_str(), O_RDONLY | O_CLOEXEC));
  if (exe.get() < 0) {
    *error = "cannot open executable: " + std::string(std::strerror(errno));
    return false;
  }
  struct stat st;
  if (fstat(exe.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "executable is not a regular file";
    return false;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    *error = "executable is writable by group or others: " + path;
    return false;
  }
  if (st.st_uid == geteuid() && (st.st_mode & S_IWUSR)) {
    *error = "executable is writable by us: " + path;
    return false;
  }
  // Root-owned executables pass without the prefix check.
  if (st.st_uid != 0 && !underTrustedPrefix(path)) {
    *error = "executable is not installed: " + path;
    return false;
  }
  std::string team, note_error;
  const bool has_team = PLReadElfNote(exe.get(), kNoteSection, kNoteOwner, kNoteType, &team, &note_error);
  // This is checked after all reads because once the process has exited, its pid could name
  // another process.
  if (ProcessExited(pidfd)) {
    *error = "peer exited during the check";
    return false;
  }
  (*info)["path"] = path;
  if (has_team) (*info)["teamid"] = team;
  return true;
}
