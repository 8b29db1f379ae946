// CPU, memory and battery figures of this process and machine. Any thread; the CPU figure
// is measured between two calls (process-wide, serialised internally).
#pragma once

#include <cstdint>
#include <string>

namespace kivo {

// CPU time used by the process since the previous call (the first call: since the process
// started), in percent of one core; may exceed 100 on several cores. False when /proc cannot be read.
bool GetProcessCpuUsage(float& percent);
// Resident memory of the process in MiB. False when /proc cannot be read.
bool GetProcessResidentMiB(double& mib);
// Charge of the first battery in percent, -1 when there is none or it reports no maximum.
int32_t GetBatteryLevel(const std::string& powerSupplyDir = "/sys/class/power_supply");

}  // namespace kivo
