/*
 * Gathers process and host facts from /proc, uname and /etc/os-release, and builds the header
 * block of a crash-style report. The block mixes live values with fixed text. cpuArchType also
 * records in the shared zol::ReportState whether the host is 64-bit, and islp64 reads that value
 * back.
 */
#include <dirent.h>
#include <errno.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "ReportState.h"
#include "ZOLThreadTraceMac/ZOLThreadTracer.h"
#include "ZOLThreadTraceMac/ZOLThreadTracerConfig.h"

namespace zol {
ReportState& ReportState::instance() {
  // Never deleted, so the shared report state stays valid during static destruction.
  static ReportState* state = new ReportState();
  return *state;
}
}  // namespace zol

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file yields an empty string, which callers treat as "no data".
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string firstArgument() {
  const std::string cmdline = readFile("/proc/self/cmdline");
  // cmdline separates arguments with NUL bytes; the first one is the program path.
  return cmdline.substr(0, cmdline.find('\0'));
}

std::string makeUuid() {
  std::string text = readFile("/proc/sys/kernel/random/uuid");
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Any text other than a 36-character UUID falls back to 16 random bytes.
  if (text.size() != 36) {
    unsigned char b[16];
    if (getrandom(b, sizeof(b), 0) != static_cast<ssize_t>(sizeof(b))) return "???";
    // Sets the version nibble to 4 and the top variant bits to 10, as for a random UUID.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    return ZOLBinaryImageInfo::formatUuid(b);
  }
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the pattern is not
  // replaced again.
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
}

struct CpuSample {
  double cpuSeconds;
  std::chrono::steady_clock::time_point at;
};

}  // namespace

std::vector<zol_thread_t> ZOLThreadTracer::taskThreads() {
  std::vector<zol_thread_t> tids;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] >= '0' && e->d_name[0] <= '9') tids.push_back(static_cast<zol_thread_t>(std::atoi(e->d_name)));
    closedir(dir);
  }
  const zol_thread_t main = getpid();
  // Orders the main thread, whose id equals the process id, first and the rest ascending by id.
  std::sort(tids.begin(), tids.end(), [main](zol_thread_t a, zol_thread_t b) {
    if (a == main || b == main) return a == main && b != main;
    return a < b;
  });
  return tids;
}

std::string ZOLThreadTracer::nameOfThread(zol_thread_t thread) {
  std::string name = readFile("/proc/self/task/" + std::to_string(thread) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::string ZOLThreadTracer::deviceName() {
  utsname u;
  return uname(&u) == 0 ? u.machine : "";
}

std::string ZOLThreadTracer::systemInfo() {
  std::string pretty;
  std::istringstream lines(readFile("/etc/os-release"));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    pretty = line.substr(12);
    // Surrounding double quotes are stripped; if several PRETTY_NAME lines appear, the last one
    // wins.
    if (pretty.size() >= 2 && pretty.front() == '"' && pretty.back() == '"') pretty = pretty.substr(1, pretty.size() - 2);
  }
  utsname u;
  const std::string release = uname(&u) == 0 ? u.release : "";
  if (pretty.empty()) return release;
  // Combines the distribution name and the kernel release, using whichever of the two is
  // available.
  return release.empty() ? pretty : pretty + " " + release;
}

float ZOLThreadTracer::cpuUsageOfThread(zol_thread_t thread) {
  static std::mutex mutex;
  static auto* samples = new std::map<zol_thread_t, CpuSample>();
  const std::string stat = readFile("/proc/self/task/" + std::to_string(thread) + "/stat");
  // The thread name in parentheses may contain spaces or ')', so parsing starts after the last
  // ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // Fields after the name: 3 state ... 14 utime, 15 stime ... 22 starttime.
  std::istringstream fields(stat.substr(close + 2));
  std::vector<std::string> f;
  for (std::string v; fields >> v;) f.push_back(v);
  if (f.size() < 20) return 0;
  const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
  // After the name, f[0] is field 3, so f[11] and f[12] are utime and stime and f[19] is
  // starttime, all in clock ticks.
  const double cpu = (std::stod(f[11]) + std::stod(f[12])) / hz;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mutex);
  auto it = samples->find(thread);
  double usage = 0;
  if (it == samples->end()) {
    double uptime = 0;
    std::istringstream(readFile("/proc/uptime")) >> uptime;
    const double age = uptime - std::stod(f[19]) / hz;
    // With no earlier sample, usage is the average since the thread started: CPU seconds over
    // thread age.
    usage = age > 0 ? cpu / age * 100.0 : 0;
    (*samples)[thread] = {cpu, now};
  } else {
    const double wall = std::chrono::duration<double>(now - it->second.at).count();
    // Later calls give usage since the previous sample, e.g. 0.5 CPU seconds over 2 wall seconds
    // is 25%.
    usage = wall > 0 ? (cpu - it->second.cpuSeconds) / wall * 100.0 : 0;
    it->second = {cpu, now};
  }
  // The cache is dropped whole once it passes 4096 threads, so the next call for each thread
  // reports its lifetime average again.
  if (samples->size() > 4096) samples->clear();  // threads come and go; ids are reused
  return usage > 0 ? static_cast<float>(usage) : 0.0f;
}

uint64_t ZOLThreadTracer::memoryUsageOfTask() {
  unsigned long long size = 0, resident = 0;
  std::istringstream in(readFile("/proc/self/statm"));
  if (!(in >> size >> resident)) return 0;
  // statm's second field is resident pages, converted to bytes.
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

std::string ZOLThreadTracer::cpuArchType() {
  const std::string machine = deviceName();
  std::string type = "unknown";
  if (machine == "x86_64")
    type = "x86_64";
  else if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686")
    type = "i386";
  else if (machine == "aarch64" || machine == "arm64")
    type = "ARM-64";
  else if (machine.rfind("arm", 0) == 0)
    type = "ARM-32";
  zol::ReportState& state = zol::ReportState::instance();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  // Side effect: islp64 returns the value stored here, so cpuArchType must run first for islp64 to
  // reflect this host.
  state.lp64 = !(type == "i386" || type == "ARM-32");
  return type;
}

bool ZOLThreadTracer::islp64() {
  zol::ReportState& state = zol::ReportState::instance();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  return state.lp64;
}

std::string ZOLThreadTracer::formattedDeviceInfo() { return formattedDeviceInfoWithCustomizedReason(std::nullopt); }

std::string ZOLThreadTracer::formattedDeviceInfoWithCustomizedReason(const std::optional<std::string>& reason) {
  ZOLThreadTracerConfig& config = ZOLThreadTracerConfig::defaultInstance();
  char buf[256];
  std::string out;
  auto line = [&](const std::string& text) { out += text + "\n"; };
  line("Incident Identifier: " + makeUuid());
  line("CrashReporter Key:   TODO");
  line("Hardware Model:      " + deviceName());
  std::snprintf(buf, sizeof(buf), "Process:         %s [%d]",
                program_invocation_short_name ? program_invocation_short_name : "", static_cast<int>(getpid()));
  line(buf);
  line("Path:            " + firstArgument());
  line("Identifier:      " + config.bundleIdentifier());
  // An app version, when set, takes the place of the short version.
  line("Version:         " + config.appVersion().value_or(config.shortVersion()) + " (" + config.buildVersion() + ")");
  line("Code Type:       " + cpuArchType());
  line("Parent Process:  launchd [1]");
  line("");
  time_t now = time(nullptr);
  // If the clock cannot be read, the date shows the epoch.
  if (now == static_cast<time_t>(-1)) now = 0;
  tm utc;
  gmtime_r(&now, &utc);
  std::strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S +0000", &utc);
  line(std::string("Date/Time:       ") + buf);
  std::string os = systemInfo();
  replaceAll(os, "Version", "Mac OS");
  replaceAll(os, "Build ", "");
  line("OS Version:      " + os);
  line("Report Version:  204");
  line("");
  line("Exception Type:  SIGTRAP");
  line("Exception Codes: " + (reason ? *reason : std::string("TRAP_TRACE at 0x888888")));
  // The last line has no trailing newline.
  out += "Triggered by Thread:  0";
  return out;
}
