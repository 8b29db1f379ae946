/*
 * Maps a pid to a desktop-file id in two stages: first the GIO_LAUNCHED_DESKTOP_FILE variable in
 * the process's environment, then a lookup of the process's resolved executable in exec_to_id_.
 * That map is built lazily, on the first lookup that reaches the second stage. It scans every
 * applications directory on the XDG search path and resolves the first program of each desktop
 * entry's Exec line to a real path.
 */
#include "PLProcAppIdentity.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The user's data directory comes first, then each XDG_DATA_DIRS entry in order, with empty
// entries skipped; when XDG_DATA_DIRS is unset or empty the two standard system directories are
// used.
std::vector<std::string> ApplicationDirs() {
  std::vector<std::string> dirs;
  const char* data_home = getenv("XDG_DATA_HOME");
  const char* home = getenv("HOME");
  if (data_home && *data_home) dirs.push_back(std::string(data_home) + "/applications");
  else if (home) dirs.push_back(std::string(home) + "/.local/share/applications");
  const char* data_dirs = getenv("XDG_DATA_DIRS");
  std::stringstream ss(data_dirs && *data_dirs ? data_dirs : "/usr/local/share:/usr/share");
  std::string d;
  while (std::getline(ss, d, ':'))
    if (!d.empty()) dirs.push_back(d + "/applications");
  return dirs;
}

// A bare name is searched on PATH (else /usr/bin:/bin) and the first executable hit wins; a name
// with a slash is used as given. Returns the canonical path, or empty when nothing was found or
// realpath fails.
std::string ResolveProgram(const std::string& program) {
  std::string candidate = program;
  if (program.find('/') == std::string::npos) {
    const char* path = getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    candidate.clear();
    while (std::getline(ss, dir, ':')) {
      std::string p = dir + "/" + program;
      if (access(p.c_str(), X_OK) == 0) {
        candidate = p;
        break;
      }
    }
  }
  char real[PATH_MAX];
  return !candidate.empty() && realpath(candidate.c_str(), real) ? std::string(real) : std::string();
}

}  // namespace

std::string PLProcAppIdentity::idFromDesktopPath(const std::string& path) {
  std::string base = path.substr(path.find_last_of('/') + 1);
  const std::string ext = ".desktop";
  if (base.size() > ext.size() && base.compare(base.size() - ext.size(), ext.size(), ext) == 0)
    base.resize(base.size() - ext.size());
  return base;
}

// indexed_ is set before scanning, so a failed or empty scan is not repeated on later lookups.
void PLProcAppIdentity::buildIndexLocked() {
  indexed_ = true;
  namespace fs = std::filesystem;
  for (const auto& dir : ApplicationDirs()) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->path().extension() != ".desktop") continue;
      std::ifstream in(it->path());
      std::string line;
      bool in_entry = false;
      while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') in_entry = line == "[Desktop Entry]";
        if (!in_entry || line.compare(0, 5, "Exec=") != 0) continue;
        // Only the text up to the first space is kept, so "Exec=/usr/bin/app %U" yields
        // "/usr/bin/app".
        std::string program = line.substr(5, line.find(' ', 5) == std::string::npos ? std::string::npos
                                                                                     : line.find(' ', 5) - 5);
        if (!program.empty() && program.front() == '"') program = program.substr(1, program.find('"', 1) - 1);
        // Desktop ids of nested folders use '-' for '/'.
        std::string rel = fs::relative(it->path(), dir, ec).string();
        for (char& c : rel)
          if (c == '/') c = '-';
        const std::string exe = ResolveProgram(program);
        // emplace leaves an existing entry, so when two desktop files name the same executable the
        // one found first keeps it.
        if (!exe.empty()) exec_to_id_.emplace(exe, idFromDesktopPath(rel));
        break;
      }
    }
  }
}

std::string PLProcAppIdentity::appIdForPid(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  std::ifstream env(base + "/environ", std::ios::binary);
  std::string var;
  static const std::string kKey = "GIO_LAUNCHED_DESKTOP_FILE=";
  while (std::getline(env, var, '\0'))
    if (var.compare(0, kKey.size(), kKey) == 0 && var.size() > kKey.size())
      return idFromDesktopPath(var.substr(kKey.size()));
  char exe[PATH_MAX];
  ssize_t n = readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
  if (n <= 0) return {};
  exe[n] = '\0';
  std::lock_guard<std::mutex> lock(mutex_);
  if (!indexed_) buildIndexLocked();
  auto it = exec_to_id_.find(exe);
  return it == exec_to_id_.end() ? std::string() : it->second;
}
