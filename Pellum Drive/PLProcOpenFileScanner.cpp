/*
 * Finds which processes hold given paths open. Each path is stated once, then every /proc/<pid>/fd
 * entry is matched against the stated files by device and inode. A file reached through another
 * name or a hard link therefore still matches. IsOPathDescriptor reads each matching descriptor's
 * fdinfo so that O_PATH descriptors are left out.
 */
#include "PLProcOpenFileScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

bool IsOPathDescriptor(const std::string& fdinfo) {
  FILE* f = std::fopen(fdinfo.c_str(), "re");
  // An unreadable fdinfo gives false, so the descriptor still counts as holding the file.
  if (!f) return false;
  char line[256];
  bool opath = false;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "flags:", 6) == 0) {
      // The kernel prints the flags field in octal, hence base 8.
      const unsigned long flags = std::strtoul(line + 6, nullptr, 8);
      opath = (flags & O_PATH) != 0;
      break;
    }
  }
  std::fclose(f);
  return opath;
}

}  // namespace

std::map<std::string, std::vector<pid_t>> PLProcOpenFileScanner::holders(const std::vector<std::string>& paths) {
  std::map<std::string, std::vector<pid_t>> out;
  std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> wanted;
  for (const auto& p : paths) {
    // Every requested path gets an entry, left empty when the path cannot be stated or nothing
    // holds it.
    out[p];
    struct stat st;
    if (stat(p.c_str(), &st) == 0) wanted[{st.st_dev, st.st_ino}].push_back(p);
  }
  if (wanted.empty()) return out;
  const pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (!proc) return out;
  while (struct dirent* d = readdir(proc)) {
    char* end;
    const long pid = std::strtol(d->d_name, &end, 10);
    // Skips non-numeric entries and this process itself.
    if (*end || pid <= 0 || pid == self) continue;
    const std::string fd_dir = std::string("/proc/") + d->d_name + "/fd";
    DIR* fds = opendir(fd_dir.c_str());
    if (!fds) continue;
    while (struct dirent* f = readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      struct stat st;
      // fstatat follows the fd link, so st describes the opened file, not the link.
      if (fstatat(dirfd(fds), f->d_name, &st, 0) != 0) continue;
      auto it = wanted.find({st.st_dev, st.st_ino});
      if (it == wanted.end()) continue;
      if (IsOPathDescriptor(std::string("/proc/") + d->d_name + "/fdinfo/" + f->d_name)) continue;
      // Every path sharing the inode gets the pid, at most once per path, however many descriptors
      // the process has on it.
      for (const auto& p : it->second) {
        auto& pids = out[p];
        if (std::find(pids.begin(), pids.end(), pid_t(pid)) == pids.end()) pids.push_back(pid_t(pid));
      }
    }
    closedir(fds);
  }
  closedir(proc);
  return out;
}
