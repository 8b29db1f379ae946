/*
 * Draws the check box as one of two pictures, tinted with the palette's foreground colour.
 */
#include "VisibilityCheckBox.h"

#include "AudioWidgetsResources.h"

#include <QImage>
#include <QPainter>

VisibilityCheckBox::VisibilityCheckBox(QWidget* parent) : QCheckBox(parent) {
  EnsureAudioWidgetsResources();
  checkedImage = QPixmap(":/res/images/visible_mask.png");
  uncheckedImage = QPixmap(":/res/images/invisible_mask.png");
  setMinimumSize(16, 16);
  setStyleSheet("outline: none;");
}

void VisibilityCheckBox::paintEvent(QPaintEvent*) {
  const QPixmap& pixmap = isChecked() ? checkedImage : uncheckedImage;
  QImage image(pixmap.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter draw(&image);
    // Source mode copies the picture with its alpha. SourceIn then paints the foreground colour
    // only where the picture is opaque, so its shape is kept. The inner painter ends at the
    // closing brace, before the image is drawn.
    draw.setCompositionMode(QPainter::CompositionMode_Source);
    draw.drawPixmap(0, 0, pixmap);
    draw.setCompositionMode(QPainter::CompositionMode_SourceIn);
    draw.fillRect(image.rect(), palette().color(foregroundRole()));
  }
  QPainter p(this);
  p.drawImage(QRect(QPoint(0, 0), image.size()), image);
}
