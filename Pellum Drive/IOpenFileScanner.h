// Which processes hold files open.
// Thread use: implementations are safe from any thread.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

class IOpenFileScanner {
 public:
  virtual ~IOpenFileScanner() = default;
  // For each path, the processes that hold it open (one scan for all paths).
  // A path that cannot be examined maps to no process.
  virtual std::map<std::string, std::vector<pid_t>> holders(const std::vector<std::string>& paths) = 0;
};
