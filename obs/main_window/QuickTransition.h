// One entry of the main window's quick-transition list. UI thread only.
#pragma once

#include <obs.hpp>

#include <cstdint>
#include <vector>

class QPushButton;

struct QuickTransition {
  QPushButton* button = nullptr;  // studio mode only; never created here
  OBSSource source;
  obs_hotkey_id hotkey = OBS_INVALID_HOTKEY_ID;
  int32_t duration = 0;
  int32_t id = 0;
};

// The default quick transitions: the first two of `transitions` (fewer when
// fewer exist), 300 ms each, without button or hotkey, ids taken from `nextId`.
std::vector<QuickTransition> MakeDefaultQuickTransitions(const std::vector<OBSSource>& transitions,
                                                         int32_t& nextId);
