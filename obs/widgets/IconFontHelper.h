// Puts characters of the studio's icon font "kxiconfont" on labels and
// buttons. UI thread only.
#pragma once

#include <QChar>
#include <QFont>

class QCheckBox;
class QLabel;
class QObject;
class QPushButton;

class IconFontHelper {
 public:
  static IconFontHelper& instance();

  explicit IconFontHelper(QObject* parent = nullptr);

  IconFontHelper(const IconFontHelper&) = delete;
  IconFontHelper& operator=(const IconFontHelper&) = delete;

  // A pixel size of 0 or below keeps the size last asked for.
  void SetIcon(QLabel* label, QChar icon, int pixelSize);
  void SetIcon(QPushButton* button, QChar icon, int pixelSize);
  void SetIcon(QCheckBox* checkBox, QChar icon, int pixelSize);

  const QFont& Font() const { return iconFont; }

 private:
  QFont iconFont;
};
