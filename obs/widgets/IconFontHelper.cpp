/*
 * Loads the icon font from the widgets resources once, then sets single icon characters as the
 * text of labels, buttons and check boxes in that font.
 */
#include "IconFontHelper.h"

#include "WidgetsResources.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>

#include <obs.h>

// This is a function-local static built on the first call, and C++ makes that construction
// thread-safe.
IconFontHelper& IconFontHelper::instance() {
  static IconFontHelper helper;
  return helper;
}

// The parent argument is unused. If the font cannot be loaded, iconFont keeps the default font.
IconFontHelper::IconFontHelper(QObject*) {
  EnsureWidgetsResources();
  const int fontId = QFontDatabase::addApplicationFont(":/res/iconfont.ttf");
  const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
  if (families.isEmpty()) {
    // Keep the default font rather than a family from an empty list.
    blog(LOG_WARNING, "IconFontHelper: could not load the icon font resource");
    return;
  }
  iconFont = QFont(families.first());
}

// setFont copies the shared font, so a later size change does not alter icons already set.
void IconFontHelper::SetIcon(QLabel* label, QChar icon, int pixelSize) {
  if (pixelSize > 0)
    iconFont.setPixelSize(pixelSize);
  label->setFont(iconFont);
  label->setText(QString(icon));
}

void IconFontHelper::SetIcon(QPushButton* button, QChar icon, int pixelSize) {
  if (pixelSize > 0)
    iconFont.setPixelSize(pixelSize);
  button->setFont(iconFont);
  button->setText(QString(icon));
}

void IconFontHelper::SetIcon(QCheckBox* checkBox, QChar icon, int pixelSize) {
  if (pixelSize > 0)
    iconFont.setPixelSize(pixelSize);
  checkBox->setFont(iconFont);
  checkBox->setText(QString(icon));
}
