// A horizontal strip of conference tiles; the grid stacks five rows of five.
// UI thread only.
#pragma once

#include "ConfViewStrip.h"

class CConfViewRow : public ConfViewStrip {
  Q_OBJECT

 public:
  explicit CConfViewRow(QWidget* parent);
  // Gives every tile its grid position (row, position in the row).
  void SetRowIndex(int row);
};
