/*
 * Draws a row of kCells picture labels that light from the left with the level. Each cell's lit
 * state is kept beside it so a picture is set only when it changes, and UpdateLevelUI works from
 * the previous level, touching only the cells between the old and new levels.
 */
#include "VolmeterCustom.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

#include "AudioWidgetsResources.h"

VolmeterCustom::VolmeterCustom(QWidget* parent) : QWidget(parent) {
  // The image resources must be registered before the pixmaps below are loaded.
  EnsureAudioWidgetsResources();
  hasVolume = QPixmap(":/res/images/has_vol.png");
  noVolume = QPixmap(":/res/images/no_vol.png");
  setFixedSize(206, 12);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  for (int i = 0; i < kCells; ++i) {
    auto* cell = new QLabel(this);
    cell->setFixedSize(6, 12);
    cell->setPixmap(noVolume);
    layout->addWidget(cell);
    cells.push_back(cell);
    // Cells start dark, matching the noVolume picture and level -1.
    lit.push_back(false);
  }
}

void VolmeterCustom::SetLevel(double percent) {
  // Example: 50 percent gives 9, lighting cells 0 to 9.
  const double n = percent * kCells / 100.0;
  UpdateLevelUI(n > 0.000001 ? int(n) : -1);
}

void VolmeterCustom::SetCell(int index, bool on) {
  if (lit[size_t(index)] == on) return;
  lit[size_t(index)] = on;
  cells[size_t(index)]->setPixmap(on ? hasVolume : noVolume);
  ++pixmapsSet;
}

void VolmeterCustom::UpdateLevelUI(int newLevel) {
  if (newLevel == level) return;  // before any clamping
  if (newLevel < 0) {
    for (int i = 0; i < kCells; ++i) SetCell(i, false);
    level = -1;
    return;
  }
  newLevel = std::min(newLevel, kCells - 1);
  const int previous = level;
  level = newLevel;
  if (newLevel > previous) {
    // Starting at the previous level relights one lit cell, which SetCell skips; from -1 it starts
    // at 0. From 3 to 6, cells 4 to 6 change.
    for (int i = std::max(previous, 0); i <= newLevel; ++i) SetCell(i, true);
  } else {
    // From 6 to 2, cells 3 to 6 go dark; a clamped repeat such as 17 then 30 changes nothing.
    for (int i = newLevel + 1; i <= previous; ++i) SetCell(i, false);
  }
}
