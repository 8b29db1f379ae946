/*
 * Builds per-user paths, either under "../config" in portable mode or through os_get_config_path,
 * and builds read-only data paths. It also reads locale names from locale.ini and derives file
 * names. The pointer and string forms both call GetConfigPath on a 512-byte stack buffer, so
 * longer paths fail.
 */
#include "paths.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwctype>

#include <util/bmem.h>
#include <util/config-file.h>
#include <util/platform.h>

#include "base/utf_string_conversions.h"

namespace {
std::atomic<bool> g_portable{false};
constexpr size_t kPathBufferSize = 512;
}  // namespace

void SetPortableMode(bool portable) { g_portable = portable; }
bool IsPortableMode() { return g_portable; }

int GetConfigPath(char* buffer, size_t size, const char* name) {
  if (!buffer || size == 0) return -1;
  if (g_portable) {
    int n = (name && *name) ? std::snprintf(buffer, size, "../config/%s", name)
                            : std::snprintf(buffer, size, "../config");
    // snprintf returns the full length it needed, so n >= size means the text was cut. For
    // example, size 10 with "../config/abc" (13) gives -1 and an empty buffer, never a truncated
    // path.
    if (n < 0 || static_cast<size_t>(n) >= size) {
      buffer[0] = 0;
      return -1;
    }
    return n;
  }
  int n = os_get_config_path(buffer, size, name);
  // Also rejects a result whose reported length differs from the string actually in the buffer.
  if (n <= 0 || static_cast<size_t>(n) >= size || std::strlen(buffer) != static_cast<size_t>(n)) {
    buffer[0] = 0;
    return -1;
  }
  return n;
}

char* GetConfigPathPtr(const char* name) {
  char path[kPathBufferSize];
  // A result of 0 means an empty path and counts as failure, like a negative one.
  if (GetConfigPath(path, sizeof(path), name) <= 0) return nullptr;
  return bstrdup(path);
}

std::string GetConfigPathString(const char* name) {
  char path[kPathBufferSize];
  if (GetConfigPath(path, sizeof(path), name) <= 0) return std::string();
  return path;
}

bool GetDataFilePath(const char* name, std::string& out) {
  out = std::string("../data/studio/") + (name ? name : "");
  return access(out.c_str(), R_OK) == 0;
}

std::vector<std::pair<std::string, std::string>> GetLocaleNames() {
  std::string path;
  if (!GetDataFilePath("locale.ini", path)) throw "Could not find locale.ini path";
  config_t* ini = nullptr;
  if (config_open(&ini, path.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS) {
    config_close(ini);
    throw "Could not open locale.ini";
  }
  std::vector<std::pair<std::string, std::string>> names;
  size_t count = config_num_sections(ini);
  for (size_t i = 0; i < count; ++i) {
    const char* tag = config_get_section(ini, i);
    const char* name = config_get_string(ini, tag, "Name");
    // A section without Name still yields a pair, with an empty name.
    names.emplace_back(tag, name ? name : "");
  }
  config_close(ini);
  return names;
}

std::vector<std::string> GetPreferredLocales() { return {}; }

bool GetFileSafeName(const char* name, std::string& out) {
  std::wstring wide = base::UTF8ToWide(name ? name : "");
  if (wide.empty()) return false;
  std::wstring kept;
  for (wchar_t c : wide) {
    // Whitespace becomes '_', underscores and alphanumerics stay, and everything else is dropped:
    // "my file!" gives "my_file".
    if (std::iswspace(static_cast<wint_t>(c)))
      kept += L'_';
    else if (c == L'_' || std::iswalnum(static_cast<wint_t>(c)))
      kept += c;
  }
  // A name made only of dropped characters gets this fixed text instead of an empty result.
  if (kept.empty()) kept = L"characters_only";
  out = base::WideToUTF8(kept);
  return !out.empty();
}

bool GetClosestUnusedFileName(std::string& path, const char* extension) {
  const size_t base_len = path.size();
  // Each try first cuts the path back to its base, so suffixes never pile up. With "out" and "mp4"
  // the tries are out.mp4, out2.mp4, out3.mp4 and so on.
  auto with = [&](const std::string& suffix) {
    path.resize(base_len);
    path += suffix;
    if (extension && *extension) {
      path += '.';
      path += extension;
    }
  };
  with("");
  if (!os_file_exists(path.c_str())) return true;
  // Has no upper limit: it returns only when it finds a name that does not exist.
  for (int n = 2;; ++n) {
    with(std::to_string(n));
    if (!os_file_exists(path.c_str())) return true;
  }
}
