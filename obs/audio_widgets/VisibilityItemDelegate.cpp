/*
 * Paints a list row as usual, then hands the row's VisibilityItemWidget the text colour that
 * matches its selection and window focus.
 */
#include "VisibilityItemDelegate.h"

#include "VisibilityItemWidget.h"

#include <QListWidget>

VisibilityItemDelegate::VisibilityItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void VisibilityItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);

  QObject* parentObj = parent();
  auto* list = qobject_cast<QListWidget*>(parentObj);
  // Nothing more happens unless the parent is a QListWidget and the row has a
  // VisibilityItemWidget.
  if (!list)
    return;
  QListWidgetItem* item = list->item(index.row());
  auto* widget = item ? qobject_cast<VisibilityItemWidget*>(list->itemWidget(item)) : nullptr;
  if (!widget)
    return;

  const bool selected = option.state.testFlag(QStyle::State_Selected);
  const bool active = option.state.testFlag(QStyle::State_Active);
  const QPalette::ColorGroup group = active ? QPalette::Active : QPalette::Inactive;
  // A selected row in an active window takes HighlightedText; any other row, including a selected
  // row in an inactive window, takes WindowText from the matching colour group.
  const QPalette::ColorRole role =
      (selected && active) ? QPalette::HighlightedText : QPalette::WindowText;
  widget->SetColor(list->palette().color(group, role), active, selected);
}
