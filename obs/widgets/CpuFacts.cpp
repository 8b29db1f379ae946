/*
 * Parses /proc/cpuinfo-style text and a sysfs frequency file into core counts and a clock rate.
 * Two helpers split a line at its first colon: KeyIs matches the trimmed key and ValueOf returns
 * the text after it. CoreNumbers and FrequencyMHz then scan the files line by line and report 0
 * when a file cannot be opened.
 */
#include "CpuFacts.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace {

std::string ValueOf(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos)
    return std::string();
  size_t start = line.find_first_not_of(" \t", colon + 1);
  return start == std::string::npos ? std::string() : line.substr(start);
}

// cpuinfo pads keys with tabs before the colon, so trailing spaces and tabs are dropped before
// comparing, and then the key must match exactly.
bool KeyIs(const std::string& line, const char* key) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos)
    return false;
  std::string name = line.substr(0, colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
    name.pop_back();
  return name == key;
}

}  // namespace

void CpuFacts::CoreNumbers(int& physical, int& logical, const std::string& cpuinfo) {
  physical = 0;
  logical = 0;
  std::ifstream in(cpuinfo);
  std::string line;
  std::set<std::pair<std::string, std::string>> cores;
  std::string package = "0";
  std::string core;
  int declaredCores = 0;
  // A processor block ends at the next "processor" line or at end of file. Its package and core
  // pair goes into the set, and package falls back to "0" for blocks without a physical id.
  auto flush = [&] {
    if (!core.empty())
      cores.insert({package, core});
    package = "0";
    core.clear();
  };
  while (std::getline(in, line)) {
    if (KeyIs(line, "processor")) {
      flush();
      ++logical;
    } else if (KeyIs(line, "physical id")) {
      package = ValueOf(line);
    } else if (KeyIs(line, "core id")) {
      core = ValueOf(line);
    } else if (KeyIs(line, "cpu cores") && declaredCores == 0) {
      // A "cpu cores" value that atoi reads as 0 leaves declaredCores at 0, so a later "cpu cores"
      // line is tried.
      declaredCores = std::atoi(ValueOf(line).c_str());
    }
  }
  flush();
  // Example: two packages with core ids 0 and 1 and eight processors give four distinct pairs, so
  // 4 physical and 8 logical. Without core ids, the first nonzero "cpu cores" value is used, and
  // failing that the logical count.
  physical = !cores.empty() ? int(cores.size()) : (declaredCores > 0 ? declaredCores : logical);
}

double CpuFacts::FrequencyMHz(const std::string& sysfsMaxKHz, const std::string& cpuinfo) {
  {
    std::ifstream in(sysfsMaxKHz);
    long long khz = 0;
    // sysfs gives kHz, so 3600000 becomes 3600.0 MHz; otherwise the first "cpu MHz" line is used.
    if (in >> khz && khz > 0)
      return double(khz) / 1000.0;
  }
  std::ifstream in(cpuinfo);
  std::string line;
  while (std::getline(in, line)) {
    if (KeyIs(line, "cpu MHz"))
      return std::atof(ValueOf(line).c_str());
  }
  return 0.0;
}
