/*
 * Builds the default quick-transition list: at most the first two of the given transitions, each
 * 300 ms long, with no button or hotkey. Ids come from the caller's counter, which advances once
 * per entry.
 */
#include "QuickTransition.h"

#include <algorithm>

std::vector<QuickTransition> MakeDefaultQuickTransitions(const std::vector<OBSSource>& transitions,
                                                         int32_t& nextId) {
  std::vector<QuickTransition> list;
  // With three transitions and nextId at 5, two entries get ids 5 and 6 and nextId ends at 7; with
  // no transitions the list is empty and nextId is untouched.
  const size_t count = std::min<size_t>(2, transitions.size());
  for (size_t i = 0; i < count; i++) {
    QuickTransition entry;
    entry.source = transitions[i];
    entry.duration = 300;
    entry.id = nextId++;
    list.push_back(entry);
  }
  return list;
}
