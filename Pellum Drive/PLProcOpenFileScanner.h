// Open-file holders from /proc: one walk over every readable
// /proc/<pid>/fd per call, matching files by device and inode. Descriptors
// opened with O_PATH (which cannot read or write) do not count as holding.
// Thread use: any thread.
#pragma once

#include "IOpenFileScanner.h"

class PLProcOpenFileScanner : public IOpenFileScanner {
 public:
  PLProcOpenFileScanner() = default;
  PLProcOpenFileScanner(const PLProcOpenFileScanner&) = delete;
  PLProcOpenFileScanner& operator=(const PLProcOpenFileScanner&) = delete;

  std::map<std::string, std::vector<pid_t>> holders(const std::vector<std::string>& paths) override;
};
