/*
 * Resolves path keys to FilePaths from process information on Linux and environment variables.
 * Each key returns false when its source is unavailable, and unknown keys return false. The
 * directory keys reuse the matching file lookup and take its DirName.
 */
#include "base/path_service.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>

#include "base/file_util.h"

namespace {

bool ReadLink(const char* link, std::string* out) {
  char buf[PATH_MAX + 1];
  // readlink does not add a terminator, so the returned length sets the string size; an empty
  // result counts as failure.
  ssize_t n = readlink(link, buf, PATH_MAX);
  if (n <= 0) return false;
  out->assign(buf, static_cast<size_t>(n));
  return true;
}

bool ModuleFile(std::string* out) {
  Dl_info info;
  // dladdr on a function in this file finds the shared object or executable containing it, and
  // realpath resolves it to an absolute path.
  if (dladdr(reinterpret_cast<void*>(&ModuleFile), &info) == 0 || !info.dli_fname) return false;
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) return false;
  *out = resolved;
  return true;
}

}  // namespace

bool PathService::Get(int key, base::FilePath* path) {
  if (!path) return false;
  std::string value;
  switch (key) {
    case base::DIR_CURRENT:
      return base::GetCurrentDirectory(path);
    case base::FILE_EXE:
    case base::DIR_EXE:
      if (!ReadLink("/proc/self/exe", &value)) return false;
      *path = base::FilePath(value);
      if (key == base::DIR_EXE) *path = path->DirName();
      return true;
    case base::FILE_MODULE:
    case base::DIR_MODULE:
      if (!ModuleFile(&value)) return false;
      *path = base::FilePath(value);
      if (key == base::DIR_MODULE) *path = path->DirName();
      return true;
    case base::DIR_TEMP:
      return base::GetTempDir(path);
    case base::DIR_HOME: {
      const char* home = std::getenv("HOME");
      if (!home || !*home) return false;
      *path = base::FilePath(home);
      return true;
    }
    default:
      return false;
  }
}
