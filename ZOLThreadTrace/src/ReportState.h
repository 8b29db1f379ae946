// Process-wide state shared by trace reports: the image table filled while
// call stacks are formatted and emptied by the next binary-image list, the
// 64-bit flag and the last main stack. Guarded by one recursive lock, held for
// a whole report so that reports made at the same time do not mix.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zol {

struct ReportState {
  std::recursive_mutex mutex;
  std::map<std::string, std::string> imageTable;  // image name -> running number
  unsigned imageCounter = 0;
  bool lp64 = true;
  std::optional<std::string> lastMainStack;

  static ReportState& instance();
};

}  // namespace zol
