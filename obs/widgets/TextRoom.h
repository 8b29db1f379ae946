// How much wider than `width` a button must be to show its whole
// text and icon, in its own polished font: forms are sized
// for the Chinese texts, and longer texts widen their widget by this much.
// Thread: UI thread.
#pragma once

#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

// The room `button`'s style leaves at `width` for its icon and text against
// what they need: the icon, QPushButton's 4 pixels, the text.
inline int MissingTextWidth(QPushButton* button, int width) {
  button->ensurePolished();
  QStyleOptionButton option;
  option.initFrom(button);
  option.rect = QRect(0, 0, width, std::max(button->height(), button->minimumHeight()));
  option.text = button->text();
  option.icon = button->icon();
  option.iconSize = button->iconSize();
  const int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
  int needed = button->fontMetrics().boundingRect(QRect(), Qt::TextShowMnemonic, button->text()).width();
  if (!button->icon().isNull()) needed += button->icon().actualSize(button->iconSize()).width() + 4;
  return std::max(0, needed - room);
}
