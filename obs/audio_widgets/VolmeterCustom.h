// sorvi-live's cell volume meter: 18 small pictures in a row that light up
// with the sound level (206 x 12 px). UI thread only.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <vector>

class QLabel;

class VolmeterCustom : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCells = 18;

  explicit VolmeterCustom(QWidget* parent = nullptr);

  // n = percent x 18 / 100; level int(n) when n > 0.000001, else -1.
  void SetLevel(double percent);
  // Level L lights cells 0 to L (clamped to 17); -1 turns every cell dark.
  // Only cells whose picture changes are set; the same level sets nothing.
  void UpdateLevelUI(int level);

  int Level() const { return level; }
  QLabel* Cell(int index) const { return cells.at(size_t(index)); }
  // Pictures set since the meter was built (for tests).
  int PixmapsSet() const { return pixmapsSet; }

 private:
  void SetCell(int index, bool lit);

  int level = -1;
  std::vector<QLabel*> cells;
  std::vector<bool> lit;
  QPixmap hasVolume;
  QPixmap noVolume;
  int pixmapsSet = 0;
};
