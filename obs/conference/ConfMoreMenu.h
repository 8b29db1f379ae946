// One row of the conference's "more" menus (a tile's and a member row's): an
// icon-font glyph and a plain text on a 32-px row that lights up on hover.
#pragma once

#include <QChar>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QString>
#include <QWidget>
#include <QWidgetAction>

#include "IconFontHelper.h"

inline QWidgetAction* AddConfMoreMenuItem(QMenu* menu, QChar glyph, const QString& text) {
  auto* row = new QWidget;
  row->setFixedHeight(32);
  row->setAttribute(Qt::WA_StyledBackground);
  row->setStyleSheet("QWidget {background-color: transparent;}QWidget:hover {background-color: #6C6D6F;}");
  auto* icon = new QLabel(row);
  icon->setObjectName("moreMenuIcon");
  icon->setFixedSize(16, 16);
  icon->setStyleSheet("QLabel {font-family: kxiconfont; font-size: 16px; color: #CDFFFFFF; background: transparent;}");
  IconFontHelper::instance().SetIcon(icon, glyph, 16);
  auto* label = new QLabel(text, row);
  label->setObjectName("moreMenuText");
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QString::fromUtf8(
      "QLabel {font-family: \"微软雅黑\"; font-size: 14px; color: #CDFFFFFF; background: transparent;}"));
  auto* layout = new QHBoxLayout(row);
  layout->setSpacing(4);
  layout->setContentsMargins(12, 0, 12, 0);
  layout->addWidget(icon);
  layout->addWidget(label);
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(row);
  menu->addAction(action);
  return action;
}
