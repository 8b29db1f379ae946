// The 32-px title bar of sorvi-live's dark frameless dialogs: the round close
// button at the left, the title, the close button at the right. The object
// names are the ones the style sheet (LiveDialogStyle.h) and the dialogs'
// slots by name use.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

struct LiveDialogTitleBar {
  QWidget* widget;
  QHBoxLayout* layout;
  QPushButton* macClose;
  QLabel* title;
  QPushButton* close;
};

inline LiveDialogTitleBar MakeLiveDialogTitleBar(QWidget* parent, const QString& text, bool wrapTitle) {
  LiveDialogTitleBar bar{};
  bar.widget = new QWidget(parent);
  bar.widget->setObjectName(QStringLiteral("titleWidget"));
  bar.widget->setFixedHeight(32);
  bar.layout = new QHBoxLayout(bar.widget);
  bar.layout->setObjectName(QStringLiteral("horizontalLayout"));
  const QMargins def = bar.layout->contentsMargins();
  bar.layout->setContentsMargins(12, 0, def.right(), 0);
  bar.macClose = new QPushButton(bar.widget);
  bar.macClose->setObjectName(QStringLiteral("pushbt_main_close_mac"));
  bar.macClose->setFixedSize(12, 12);
  bar.layout->addWidget(bar.macClose);
  bar.title = new QLabel(bar.widget);
  bar.title->setObjectName(QStringLiteral("title"));
  bar.title->setMinimumHeight(32);
  bar.title->setAlignment(Qt::AlignCenter);
  bar.title->setWordWrap(wrapTitle);
  bar.title->setText(text);
  bar.layout->addWidget(bar.title);
  bar.close = new QPushButton(bar.widget);
  bar.close->setObjectName(QStringLiteral("closeBtn"));
  bar.close->setFixedSize(16, 16);
  bar.layout->addWidget(bar.close);
  return bar;
}
