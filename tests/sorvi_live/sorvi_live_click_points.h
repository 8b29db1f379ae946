// Where the built program's push-device test clicks (window coordinates of
// the live window at its start-up size in a public live, and of the
// stream-address window). LiveSetupPublic.ClickPointsAreTheRealWidgets checks
// them against the real widgets.
#pragma once

namespace sorvi_live_click {
constexpr int kWindowWidth = 1080;
constexpr int kWindowHeight = 592;
constexpr int kScanCodeX = 23, kScanCodeY = 49;
constexpr int kStreamAddressX = 75, kStreamAddressY = 49;
constexpr int kCopyX = 367, kCopyY = 159;
}  // namespace sorvi_live_click
