// Test seam of the window list: replaces what EnumerateCocoaWindows returns
// (null restores the desktop's list). For tests only.
#pragma once

#include <functional>
#include <vector>

#include "WindowInfo.h"

void SetWindowListForTesting(std::function<std::vector<CocoaWindowItem>(bool include_untitled)> list);
