// A vertical strip of conference tiles: the speaker layout's big view and its
// strip of small tiles, the screen-share strip. Each tile's index is its
// position. UI thread only.
#pragma once

#include "ConfViewStrip.h"

class CConfViewColumn : public ConfViewStrip {
  Q_OBJECT

 public:
  explicit CConfViewColumn(QWidget* parent);
};
