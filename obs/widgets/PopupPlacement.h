// Where a pop-up may go: a pop-up placed from a widget's position stays on
// the screen that holds that position. UI thread.
#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

// The top-left corner for a pop-up of `size` asked to sit at `wanted`,
// moved as little as needed to keep it whole on the screen under `wanted`
// (the nearest screen when no screen holds it). A pop-up larger than the
// screen keeps its left or top edge on the screen.
QPoint KeepPopupOnScreen(const QPoint& wanted, const QSize& size);

// Moves `popup` to `wanted` kept on its screen (its frame size counted).
void MovePopupOnScreen(QWidget* popup, const QPoint& wanted);
