// The style sheets and sizes that the live-only build gives the properties
// view (the shared build uses the theme's). Constants only.
#pragma once

namespace properties_view::live {

extern const char* const kViewStyle;
extern const char* const kLabelStyle;
extern const char* const kCheckBoxStyle;
extern const char* const kPathEditStyle;
extern const char* const kBrowseButtonStyle;
extern const char* const kListComboStyle;

constexpr int kFormSpacing = 12;
constexpr int kPathEditHeight = 28;
constexpr int kBrowseWidth = 60;
constexpr int kBrowseHeight = 28;
constexpr int kListComboHeight = 28;
constexpr int kListPopupMargin = 1;

}  // namespace properties_view::live
