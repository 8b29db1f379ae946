// Row helpers for lists whose rows carry widgets. UI thread only.
#pragma once

#include <obs.h>

class QListWidget;
class QListWidgetItem;

// Deletes the row's widget, then takes the item out of the list; the caller owns it.
QListWidgetItem* TakeListItem(QListWidget* list, int row);
// Deletes the item's row widget and then the item; nothing for no item.
void DeleteListItem(QListWidget* list, QListWidgetItem* item);
// Clears the current item, deletes every row widget, then empties the list.
void ClearListItems(QListWidget* list);

// Place a VisibilityItemWidget for a source (filters) or a scene item on the row.
void SetupVisibilityItem(QListWidget* list, QListWidgetItem* item, obs_source_t* source);
void SetupVisibilityItem(QListWidget* list, QListWidgetItem* item, obs_sceneitem_t* sceneItem);
