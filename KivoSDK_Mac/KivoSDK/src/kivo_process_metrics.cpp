/*
 * Reads process and machine figures from Linux procfs and sysfs: CPU share from /proc/self/stat
 * and /proc/uptime, resident memory from /proc/self/statm, and battery charge from power-supply
 * directories. Small anonymous helpers each open one file and parse it with stream extraction,
 * returning false when the file is absent or cannot be parsed. CPU usage keeps function-local
 * static state under a mutex, so each call measures from the previous call made anywhere in the
 * process.
 */
#include "kivo_process_metrics.h"

#include "kivo_log.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace kivo {
namespace {

// utime + stime and start time (clock ticks) from /proc/self/stat.
bool ReadSelfStat(unsigned long long& cpuTicks, unsigned long long& startTicks) {
  std::ifstream in("/proc/self/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The command name in parentheses may contain spaces or ')', so parsing starts after the last
  // ')' and skips it plus the following space; f[0] is then the state, field 3.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> f;
  std::string tok;
  while (rest >> tok) f.push_back(tok);
  // Fields after the command: state is field 3, utime 14, stime 15, starttime 22.
  if (f.size() < 20) return false;
  try {
    // f[i] holds field i+3: f[11] is utime (14), f[12] is stime (15) and f[19] is starttime (22).
    // stoull throws on a non-number, and that is turned into false.
    cpuTicks = std::stoull(f[11]) + std::stoull(f[12]);
    startTicks = std::stoull(f[19]);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool ReadUptimeSeconds(double& seconds) {
  std::ifstream in("/proc/uptime");
  return static_cast<bool>(in >> seconds);
}

bool ReadLong(const std::string& path, long long& value) {
  std::ifstream in(path);
  return static_cast<bool>(in >> value);
}

bool ReadText(const std::string& path, std::string& value) {
  std::ifstream in(path);
  return static_cast<bool>(std::getline(in, value));
}

}  // namespace

bool GetProcessCpuUsage(float& percent) {
  static std::mutex mutex;
  static bool havePrevious = false;
  static unsigned long long previousTicks = 0;
  static std::chrono::steady_clock::time_point previousTime;

  const long hz = sysconf(_SC_CLK_TCK);
  unsigned long long ticks = 0, start = 0;
  // Clock ticks per second, typically 100; a zero or negative value would make every division
  // below meaningless, so the call fails instead.
  if (hz <= 0 || !ReadSelfStat(ticks, start)) return false;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mutex);
  double cpuSeconds, wallSeconds;
  // Later calls measure the CPU ticks and steady-clock time since the previous sample; std::min
  // makes the tick difference 0 rather than wrap if the count went down.
  if (havePrevious) {
    cpuSeconds = static_cast<double>(ticks - std::min(ticks, previousTicks)) / hz;
    wallSeconds = std::chrono::duration<double>(now - previousTime).count();
  } else {
    // The first call covers the whole lifetime. For example, hz 100, ticks 500 (5 s CPU), start
    // 1000 ticks and uptime 60 s give 50 s of wall time, so 10 percent.
    double uptime = 0;
    // Failing here returns before the sample is stored, so the next call is treated as a first
    // call again.
    if (!ReadUptimeSeconds(uptime)) return false;
    cpuSeconds = static_cast<double>(ticks) / hz;
    wallSeconds = uptime - static_cast<double>(start) / hz;
  }
  havePrevious = true;
  previousTicks = ticks;
  previousTime = now;
  // Zero wall time, when two samples share one steady-clock instant, yields 0 instead of a
  // division by zero.
  percent = wallSeconds > 0 ? static_cast<float>(cpuSeconds / wallSeconds * 100.0) : 0.f;
  return true;
}

bool GetProcessResidentMiB(double& mib) {
  std::ifstream in("/proc/self/statm");
  unsigned long long size = 0, resident = 0;
  // statm gives total and resident size in pages, and only resident is used; for example, 25600
  // pages of 4096 bytes is 100 MiB.
  if (!(in >> size >> resident)) return false;
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return false;
  mib = static_cast<double>(resident) * static_cast<double>(page) / 1024.0 / 1024.0;
  return true;
}

int32_t GetBatteryLevel(const std::string& powerSupplyDir) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(powerSupplyDir.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string type;
      // An entry counts only when the first line of its type file is exactly "Battery"; other
      // supply types are skipped.
      if (ReadText(powerSupplyDir + "/" + name + "/type", type) && type == "Battery") names.push_back(name);
    }
    closedir(dir);
  }
  if (names.empty()) {
    KLOGI("Error in CFArrayGetCount");
    return -1;
  }
  // Sorting makes the choice independent of readdir order, so BAT0 is picked over BAT1.
  std::sort(names.begin(), names.end());
  const std::string base = powerSupplyDir + "/" + names.front() + "/";
  long long capacity = 0;
  // A readable capacity file is used directly, clamped to 0..100.
  if (ReadLong(base + "capacity", capacity)) return static_cast<int32_t>(std::clamp(capacity, 0LL, 100LL));
  long long now = 0, full = 0;
  // Otherwise the charge_now/charge_full pair is used, falling back to the energy pair when either
  // charge file is missing; a successful energy read overwrites both values.
  const bool haveCharge = ReadLong(base + "charge_now", now) && ReadLong(base + "charge_full", full);
  if (!haveCharge && !(ReadLong(base + "energy_now", now) && ReadLong(base + "energy_full", full))) {
    KLOGI("Error in IOPSGetPowerSourceDescription");
    return -1;
  }
  if (full <= 0) return -1;  // no maximum: the percentage is undefined
  // The result is truncated, not rounded: now 2 and full 3 give 66.
  return static_cast<int32_t>(static_cast<double>(now) / static_cast<double>(full) * 100.0);
}

}  // namespace kivo
