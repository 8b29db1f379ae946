/*
 * Configures the shared strip as vertical, with its own camera-mute log format.
 */
#include "CConfViewColumn.h"

CConfViewColumn::CConfViewColumn(QWidget* parent)
    : ConfViewStrip(parent, Qt::Vertical, 6, "CConfViewColumn::UpdateCameraMute, index=%d, mute=%d") {}
