/*
 * Manages list rows that carry widgets, deleting each row widget explicitly along with its item.
 */
#include "ListHelpers.h"

#include "VisibilityItemWidget.h"

#include <QListWidget>

QListWidgetItem* TakeListItem(QListWidget* list, int row) {
  QListWidgetItem* item = list->item(row);
  // The widget is deleted while the item still belongs to the list; an out-of-range row gives no
  // item, and takeItem returns nullptr.
  if (item)
    delete list->itemWidget(item);
  return list->takeItem(row);
}

void DeleteListItem(QListWidget* list, QListWidgetItem* item) {
  if (!item)
    return;
  delete list->itemWidget(item);
  delete item;
}

void ClearListItems(QListWidget* list) {
  list->setCurrentItem(nullptr, QItemSelectionModel::Clear);
  for (int i = 0; i < list->count(); ++i)
    delete list->itemWidget(list->item(i));
  list->clear();
}

static void PlaceRowWidget(QListWidget* list, QListWidgetItem* item, QWidget* widget) {
  // The row takes the widget's size hint, so its height matches the widget.
  item->setData(Qt::SizeHintRole, widget->sizeHint());
  list->setItemWidget(item, widget);
}

void SetupVisibilityItem(QListWidget* list, QListWidgetItem* item, obs_source_t* source) {
  PlaceRowWidget(list, item, new VisibilityItemWidget(source));
}

void SetupVisibilityItem(QListWidget* list, QListWidgetItem* item, obs_sceneitem_t* sceneItem) {
  PlaceRowWidget(list, item, new VisibilityItemWidget(sceneItem));
}
