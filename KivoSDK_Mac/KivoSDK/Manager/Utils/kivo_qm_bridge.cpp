/*
 * Turns usage records into compact JSON, hands them to the usage-record sink, and loads up to two
 * optional shared libraries named in process-wide options. KivoSendQmData serialises a record
 * through KivoQmRecordToJson, which first cleans every key and value to valid UTF-8. It then sends
 * the result under the fixed module and monitor-point names. The options are copied in and out
 * under g_optionsMutex, so KivoLoadQmFrameworks works on a snapshot taken when it starts.
 */
#include "kivo_qm_bridge.h"

#include "kivo_delegate_sink.h"
#include "kivo_log.h"
#include "kivo_utf8.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/json.h>

#include <mutex>

namespace kivo {

const char kKivoQmModule[] = "RIDeravEvov_VCSimpleSession";
const char kKivoQmMonitorPoint[] = "KivoInfo";

namespace {

std::mutex g_optionsMutex;
KivoQmFrameworkOptions g_options;

// Copies valid UTF-8 sequences and replaces every invalid byte with U+FFFD.
std::string SanitizeUtf8(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  size_t i = 0;
  while (i < in.size()) {
    // A zero length marks a byte that starts no valid sequence. That byte is replaced by the three
    // bytes of U+FFFD and skipped on its own, so a broken three-byte sequence can yield up to
    // three replacements; "a\xff" becomes "a" followed by U+FFFD.
    const size_t len = KivoUtf8SequenceLength(s + i, in.size() - i);
    if (len != 0) {
      out.append(in, i, len);
      i += len;
    } else {
      out += "\xef\xbf\xbd";
      ++i;
    }
  }
  return out;
}

std::string ExecutableDir() {
  char path[PATH_MAX] = {};
  // Reads the Linux procfs link; readlink does not add a NUL, hence the explicit length n and the
  // one byte left spare. Where /proc/self/exe is missing the result is empty.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  std::string p(path, static_cast<size_t>(n));
  const auto slash = p.rfind('/');
  // Returns the directory without its final slash: "/opt/app/bin/tool" gives "/opt/app/bin".
  return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

}  // namespace

std::string KivoQmRecordToJson(const KivoQmRecord& record) {
  Json::Value root(Json::objectValue);
  // Keys are cleaned too, so two keys that differ only in invalid bytes merge into one and the
  // later value wins.
  for (const auto& kv : record) root[SanitizeUtf8(kv.first)] = SanitizeUtf8(kv.second);
  Json::StreamWriterBuilder builder;
  // Empty indentation gives single-line JSON; emitUTF8 keeps non-ASCII characters as UTF-8 rather
  // than escapes.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, root);
}

void KivoSendQmData(const KivoQmRecord& record) {
  std::string json;
  // A failure while building the JSON is logged and the record is dropped, instead of the
  // exception reaching the caller.
  try {
    json = KivoQmRecordToJson(record);
  } catch (const std::exception& e) {
    KLOGE("Got an error: %s", e.what());
    return;
  }
  KivoSendQmToDelegate(kKivoQmModule, kKivoQmMonitorPoint, json);
}

void KivoSetQmFrameworkOptions(const KivoQmFrameworkOptions& options) {
  std::lock_guard<std::mutex> lock(g_optionsMutex);
  g_options = options;
}

KivoQmFrameworkOptions KivoGetQmFrameworkOptions() {
  std::lock_guard<std::mutex> lock(g_optionsMutex);
  return g_options;
}

int KivoLoadQmFrameworks() {
  const KivoQmFrameworkOptions options = KivoGetQmFrameworkOptions();
  if (!options.enabled) {
    KLOGI("Bundle load framework skipped: loading of analytics libraries is off");
    return 0;
  }
  // The second library is tried only after the first has loaded, so the result counts loaded
  // libraries: 0, 1 or 2.
  if (!bundleLoadDylibWithPath(options.first)) return 0;
  return bundleLoadDylibWithPath(options.second) ? 2 : 1;
}

bool bundleLoadDylibWithPath(const std::string& relativePath) {
  const std::string base = ExecutableDir();
  KLOGE("Bundle resPath:[%s]", base.c_str());
  // The directory is required even for an absolute path, so when no executable directory is found
  // every path fails.
  if (base.empty() || relativePath.empty()) {
    KLOGE("Bundle load framework failed: Not find framework file.");
    return false;
  }
  const std::string full = relativePath.front() == '/' ? relativePath : base + "/" + relativePath;
  KLOGE("Bundle load framework path:[%s]", full.c_str());
  struct stat st {};
  if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    KLOGE("Bundle load framework error: %s", "no library at that path");
    return false;
  }
  // Refuses a file that is writable by group or others, or owned by anyone other than the current
  // user or root.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) || (st.st_uid != getuid() && st.st_uid != 0)) {
    KLOGE("Bundle load framework error: %s", "library is writable by others or not owned by this user");
    return false;
  }
  // RTLD_NOW resolves every symbol now, so a missing one fails here; RTLD_LOCAL keeps its symbols
  // out of global lookup. The handle is neither kept nor closed, so the library stays loaded.
  void* handle = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* err = dlerror();
    KLOGE("Bundle load framework error: %s", err ? err : "unknown");
    return false;
  }
  KLOGE("Bundle load framework success.");
  return true;
}

}  // namespace kivo
