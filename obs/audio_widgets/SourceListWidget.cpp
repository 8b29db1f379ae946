/*
 * Extends the list so that a drag-and-drop reorder is written back to the scene its rows belong
 * to, and ignores double clicks made with any button but the left one.
 */
#include "SourceListWidget.h"

#include <QDropEvent>
#include <QMouseEvent>

#include "ObsMetaTypes.h"

#include <vector>

SourceListWidget::SourceListWidget(QWidget* parent) : QListWidget(parent) {}

void SourceListWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    QListWidget::mouseDoubleClickEvent(event);
}

void SourceListWidget::dropEvent(QDropEvent* event) {
  QListWidget::dropEvent(event);
  // Nothing is written when the drop was refused or left no rows.
  if (!event->isAccepted() || !count())
    return;
  WriteOrderToScene();
}

void SourceListWidget::WriteOrderToScene() {
  // The list shows the top-most item first; libobs orders bottom first.
  std::vector<obs_sceneitem_t*> order;
  std::vector<OBSSceneItem> held;
  for (int i = count() - 1; i >= 0; --i) {
    OBSSceneItem sceneItem = item(i)->data(Qt::UserRole).value<OBSSceneItem>();
    if (!sceneItem)
      continue;
    // held keeps a reference to each item while order holds the raw pointers.
    held.push_back(sceneItem);
    order.push_back(sceneItem);
  }
  if (order.empty())
    return;

  obs_scene_t* scene = obs_sceneitem_get_scene(order.back());
  struct Context {
    SourceListWidget* list;
    std::vector<obs_sceneitem_t*>* order;
  } context{this, &order};
  obs_scene_atomic_update(
      scene,
      [](void* data, obs_scene_t* s) {
        auto* ctx = static_cast<Context*>(data);
        // The flag is on only while the items are reordered, so the reorder notification raised
        // inside is ignored.
        ctx->list->ignoreReorder = true;
        obs_scene_reorder_items(s, ctx->order->data(), ctx->order->size());
        ctx->list->ignoreReorder = false;
      },
      &context);
}
