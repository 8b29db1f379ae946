// Reading the rectangles the studio's test driver logs for "await-rect:"
// ("test rect <target>: x y w h", screen coordinates).
#pragma once

#include <QPoint>

#include <cstdio>
#include <string>

namespace pellum::test {

// The centre of the rectangle last logged for `target` at or after offset
// `after` of `log`; false when there is none.
inline bool RectCentre(const std::string& log, const std::string& target, QPoint* centre, size_t after = 0) {
  const std::string mark = "test rect " + target + ": ";
  const size_t at = log.rfind(mark);
  if (at == std::string::npos || at < after) return false;
  int x = 0, y = 0, w = 0, h = 0;
  if (sscanf(log.c_str() + at + mark.size(), "%d %d %d %d", &x, &y, &w, &h) != 4) return false;
  *centre = QPoint(x + w / 2, y + h / 2);
  return true;
}

}  // namespace pellum::test
