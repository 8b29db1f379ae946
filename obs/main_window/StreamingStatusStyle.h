// The two looks of the main window's live state label (streamingStatusLabel):
// on air and idle. Shared by the stream and the link-mic handlers.
#pragma once

inline constexpr char kLiveStyleSheet[] =
    "background-color: #f25643; \ncolor: white;\nfont-size: 11px;\nborder-radius: 3px;\npadding-left: "
    "3px;\npadding-right: 3px;";
inline constexpr char kIdleStyleSheet[] =
    "background-color: #e9e9e9; \ncolor: #B3191F25;\nfont-size: 11px;\nborder-radius: 3px;\npadding-left: "
    "3px;\npadding-right: 3px;";
