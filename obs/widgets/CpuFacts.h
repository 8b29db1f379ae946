// Processor facts of this machine from /proc and sysfs. Any thread.
#pragma once

#include <string>

struct CpuFacts {
  // Physical cores and logical processors; 0 for what cannot be read.
  static void CoreNumbers(int& physical, int& logical, const std::string& cpuinfo = "/proc/cpuinfo");
  // Maximum (else current) frequency in MHz; 0 when it cannot be read.
  static double FrequencyMHz(const std::string& sysfsMaxKHz =
                                 "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq",
                             const std::string& cpuinfo = "/proc/cpuinfo");
};
