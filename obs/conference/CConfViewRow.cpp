/*
 * Configures the strip as horizontal; SetRowIndex stamps every tile with its row and position.
 */
#include "CConfViewRow.h"

CConfViewRow::CConfViewRow(QWidget* parent)
    : ConfViewStrip(parent, Qt::Horizontal, 5, "CConfViewRow::UpdateCameraMute, index=%d, mute=%d") {}

void CConfViewRow::SetRowIndex(int row) {
  for (size_t i = 0; i < views_.size(); ++i) views_[i]->SetRowColumnIndex(row, static_cast<int>(i));
}
