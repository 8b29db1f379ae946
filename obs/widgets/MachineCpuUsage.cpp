/*
 * Samples the aggregate "cpu " line of /proc/stat at construction and again on each query. Usage
 * is the busy share of the ticks counted in between.
 */
#include "MachineCpuUsage.h"

#include <fstream>
#include <sstream>

MachineCpuUsage::MachineCpuUsage(std::string path) : statPath(std::move(path)) {
  valid = ReadTimes(statPath, start);
}

bool MachineCpuUsage::ReadTimes(const std::string& statPath, Times& times) {
  std::ifstream in(statPath);
  std::string line;
  if (!std::getline(in, line) || line.compare(0, 4, "cpu ") != 0)
    return false;
  std::istringstream fields(line.substr(4));
  // user nice system idle iowait irq softirq steal (guest time is inside user)
  uint64_t value[8] = {};
  int count = 0;
  while (count < 8 && fields >> value[count])
    ++count;
  if (count < 4)
    return false;
  uint64_t total = 0;
  for (int i = 0; i < count; ++i)
    total += value[i];
  // Example: fields 100 0 50 800 50 give a total of 1000, idle 850 (idle plus iowait) and busy
  // 150.
  const uint64_t idle = value[3] + (count > 4 ? value[4] : 0);
  times.total = total;
  times.busy = total - idle;
  return true;
}

double MachineCpuUsage::Query() const {
  Times now;
  if (!valid || !ReadTimes(statPath, now) || now.total <= start.total || now.busy < start.busy)
    return 0.0;
  // Example: busy going from 150 to 250 and total from 1000 to 1400 give 100 * 100 / 400 = 25.
  return double(now.busy - start.busy) * 100.0 / double(now.total - start.total);
}
