// Facts about the machine. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace base {

class SysInfo {
 public:
  static int NumberOfProcessors();
  // Bytes.
  static int64_t AmountOfPhysicalMemory();
  static int64_t AmountOfAvailablePhysicalMemory();
  // Integer division truncates: 1,610,612,736 bytes gives 1536 MB, and less than 1,048,576 bytes
  // gives 0.
  static int64_t AmountOfPhysicalMemoryMB() { return AmountOfPhysicalMemory() / (1024 * 1024); }
  static std::string CPUModelName();
  static std::string OperatingSystemName();
  static std::string OperatingSystemVersion();
};

}  // namespace base
