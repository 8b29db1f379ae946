#include "HoverMixerWidget.h"

#include <QVBoxLayout>

HoverMixerWidget::HoverMixerWidget(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("hoverMixer");
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  list = new QWidget(this);
  list->setObjectName("hoverMixerList");
  listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  outer->addWidget(list);
  outer->addStretch(1);
}

void HoverMixerWidget::AddWidget2Layout(QWidget* widget) {
  if (!widget) return;
  widget->setParent(list);
  listLayout->addWidget(widget);
  widget->show();
}
