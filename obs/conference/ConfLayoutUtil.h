// Helpers shared by the conference layouts. UI thread only.
#pragma once

class QWidget;

// Applies the layouts from `target`'s window down to `target` (the manager's
// view area lies on that chain), so sizes can be read before Qt has laid out a
// page it has just attached or a window it has just resized.
void ActivateLayoutsDown(QWidget* target);

// Fits the video widget of a tile to a stream of width x height at the full
// height of its "confLayoutView" (the video widget's grandparent); (0, 0)
// shrinks it to nothing. Nothing happens for a null widget or a hidden tile.
void FitVideoToStream(QWidget* video, class CConfView* tile, int width, int height);
