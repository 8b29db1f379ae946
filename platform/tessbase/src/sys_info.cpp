/*
 * Reports processor count, memory sizes, CPU model and kernel name and release by reading sysconf,
 * uname and the Linux /proc files. Lookups that fail yield 1 processor, 0 bytes, or an empty
 * string.
 */
#include "base/sys_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace base {
namespace {

// Finds the first line starting with "field:", reads its number as kilobytes and returns bytes.
// Returns -1 if no line matches or the file cannot be read.
int64_t MemInfoField(const std::string& field) {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) {
      std::istringstream fields(line.substr(field.size() + 1));
      int64_t kb = 0;
      fields >> kb;
      return kb * 1024;
    }
  }
  return -1;
}

}  // namespace

int SysInfo::NumberOfProcessors() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

int64_t SysInfo::AmountOfPhysicalMemory() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<int64_t>(pages) * page_size;
}

// Prefers MemAvailable from /proc/meminfo and falls back to sysconf's free-page count only when
// that line is missing.
int64_t SysInfo::AmountOfAvailablePhysicalMemory() {
  int64_t available = MemInfoField("MemAvailable");
  if (available >= 0) return available;
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<int64_t>(pages) * page_size;
}

std::string SysInfo::CPUModelName() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // Only the first matching line is used. Its text after the colon, minus leading spaces and
    // tabs, is returned.
    if (line.compare(0, 10, "model name") == 0) {
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      auto start = line.find_first_not_of(" \t", colon + 1);
      return start == std::string::npos ? std::string() : line.substr(start);
    }
  }
  return std::string();
}

std::string SysInfo::OperatingSystemName() {
  struct utsname info;
  if (uname(&info) != 0) return std::string();
  return info.sysname;
}

std::string SysInfo::OperatingSystemVersion() {
  struct utsname info;
  if (uname(&info) != 0) return std::string();
  return info.release;
}

}  // namespace base
