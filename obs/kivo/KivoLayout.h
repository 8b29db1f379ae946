// The two-tile mixed layout of a link-mic call: one picture fills the
// canvas height (the big tile), the other sits in a small tile near the
// right edge. Coordinates are per mille of the 1280 x 720 canvas.
// Pure functions; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "KivoEngineKitVideoLayoutItem.h"

namespace kivo_layout {

using Layout = std::map<std::string, kivo::KivoEngineKitVideoLayoutItem>;

struct Picture {
  int width = 0;
  int height = 0;
  std::string userId;
};

// The layout of `big` and `small`, or nothing (with the reason in `why`)
// when a size is not positive, a user id is empty or a tile would not fit
// an int. When both user ids are equal only the small tile remains.
std::optional<Layout> TwoTiles(const Picture& big, const Picture& small, std::string* why);

}  // namespace kivo_layout
