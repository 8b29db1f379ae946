// Where the remote-guest window goes (its picture uses the projector's fit,
// RemoteLayoutFit.h): pure geometry, no widgets. Thread: any.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <optional>

namespace remote_window {

constexpr int kMinReferenceWidth = 600;  // a reference this wide or narrower keeps the window put
constexpr int kCornerInset = 13;

// The top-left corner that puts the remote window's bottom-right corner
// kCornerInset pixels inside the reference rectangle's (global coordinates);
// nothing when the window should stay where it is. A forced placement ignores
// the width threshold and the minimised state; an empty reference or remote
// size never places.
std::optional<QPoint> Place(const QRect& reference, const QSize& remote, bool force, bool minimized);


}  // namespace remote_window
