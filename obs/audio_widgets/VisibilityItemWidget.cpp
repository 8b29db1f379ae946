#include "VisibilityItemWidget.h"

#include "VisibilityCheckBox.h"

#include <QHBoxLayout>
#include <QLabel>

#include <memory>
#include <mutex>

// What the item's scene signals hold of a row. The connections own it.
//
// A removal signal (the item leaving, the scene removed or destroyed) only
// stops the row following; it never disconnects. Disconnecting from inside a
// signal takes the scene's other signal locks while that signal's lock is
// held, and two signals doing so on two threads (an item's removal against
// the scene's removal) take them in opposite orders: a deadlock.
//
// The row's disconnects run on libobs's destruction thread instead, as a task
// of their own, so never inside a signal (the row itself may go inside one:
// the main window drops an item's row in the item's removal signal). The
// connections keep the scene's signal handler alive
// (signal_handler_connect_ref): a scene's last reference can go on the
// graphics thread (its tick holds one), and the scene may be freed before its
// rows. libobs destroys scenes on that same thread, so when the scene went
// first, its handler's last signals and the free by the last disconnect stay
// on one thread.
struct VisibilityItemWidget::SceneLink {
  std::mutex mutex;
  VisibilityItemWidget* widget = nullptr;  // null once the row stops following; under mutex
  obs_sceneitem_t* item = nullptr;         // compared only, never used
  signal_handler_t* handler = nullptr;     // kept alive by the connections
  std::shared_ptr<SceneLink> heldByConnections;

  void Detach() {
    std::lock_guard<std::mutex> lock(mutex);
    widget = nullptr;
  }
  // The row's side (UI thread), once: the row stops following now, the
  // connections end on the destruction thread.
  void Disconnect() {
    Detach();
    if (!heldByConnections) return;
    auto* held = new std::shared_ptr<SceneLink>(std::move(heldByConnections));
    // Without libobs no signal can come any more.
    if (!obs_initialized()) {
      delete held;
      return;
    }
    obs_queue_task(OBS_TASK_DESTROY, &SceneLink::EndConnections, held, false);
  }
  // A signal of this link under way on another thread finishes before its
  // disconnect returns; after the four, none can use the link, and the last
  // disconnect frees the handler of a scene already gone.
  static void EndConnections(void* param) {
    std::unique_ptr<std::shared_ptr<SceneLink>> held(static_cast<std::shared_ptr<SceneLink>*>(param));
    SceneLink* link = held->get();
    signal_handler_disconnect(link->handler, "destroy", OBSSceneRemove, link);
    signal_handler_disconnect(link->handler, "remove", OBSSceneRemove, link);
    signal_handler_disconnect(link->handler, "item_remove", OBSSceneItemRemove, link);
    signal_handler_disconnect(link->handler, "item_visible", OBSSceneItemVisible, link);
  }
};

VisibilityItemWidget::VisibilityItemWidget(obs_source_t* source_) : source(source_) {
  signal_handler_t* handler = obs_source_get_signal_handler(source);
  enabledSignal.Connect(handler, "enable", OBSSourceEnabled, this);
  renamedSignal.Connect(handler, "rename", OBSSourceRenamed, this);
  Build(obs_source_enabled(source));
}

VisibilityItemWidget::VisibilityItemWidget(obs_sceneitem_t* item_)
    : item(item_), source(obs_sceneitem_get_source(item_)) {
  renamedSignal.Connect(obs_source_get_signal_handler(source), "rename", OBSSourceRenamed, this);
  Build(obs_sceneitem_visible(item));

  obs_source_t* sceneSource = obs_scene_get_source(obs_sceneitem_get_scene(item));
  signal_handler_t* handler = obs_source_get_signal_handler(sceneSource);
  // A row made for an item that had already left its scene follows nothing.
  if (!handler) return;
  sceneLink = std::make_shared<SceneLink>();
  sceneLink->widget = this;
  sceneLink->item = item;
  sceneLink->handler = handler;
  sceneLink->heldByConnections = sceneLink;
  // "destroy" comes first when the scene goes while its rows still exist
  // (its last reference may go before the rows at a close).
  signal_handler_connect_ref(handler, "destroy", OBSSceneRemove, sceneLink.get());
  signal_handler_connect_ref(handler, "remove", OBSSceneRemove, sceneLink.get());
  signal_handler_connect_ref(handler, "item_remove", OBSSceneItemRemove, sceneLink.get());
  signal_handler_connect_ref(handler, "item_visible", OBSSceneItemVisible, sceneLink.get());
}

void VisibilityItemWidget::Build(bool checked) {
  vis = new VisibilityCheckBox(this);
  vis->setChecked(checked);
  vis->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);

  label = new QLabel(QString::fromUtf8(obs_source_get_name(source)), this);
  label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(5, 2, 5, 2);
  layout->addWidget(vis);
  layout->addWidget(label);
  setStyleSheet("background-color: rgba(255, 255, 255, 0);");

  connect(vis, &QCheckBox::clicked, this, &VisibilityItemWidget::VisibilityClicked);
}

VisibilityItemWidget::~VisibilityItemWidget() { DisconnectItemSignals(); }

void VisibilityItemWidget::DisconnectItemSignals() {
  if (sceneLink) sceneLink->Disconnect();
}

void VisibilityItemWidget::OBSSourceEnabled(void* param, calldata_t* data) {
  const bool enabled = calldata_bool(data, "enabled");
  QMetaObject::invokeMethod(static_cast<VisibilityItemWidget*>(param), "SourceEnabled",
                            Q_ARG(bool, enabled));
}

void VisibilityItemWidget::OBSSourceRenamed(void* param, calldata_t* data) {
  const QString name = QString::fromUtf8(calldata_string(data, "new_name"));
  QMetaObject::invokeMethod(static_cast<VisibilityItemWidget*>(param), "SourceRenamed",
                            Q_ARG(QString, name));
}

void VisibilityItemWidget::OBSSceneRemove(void* param, calldata_t*) { static_cast<SceneLink*>(param)->Detach(); }

void VisibilityItemWidget::OBSSceneItemRemove(void* param, calldata_t* data) {
  auto* link = static_cast<SceneLink*>(param);
  if (static_cast<obs_sceneitem_t*>(calldata_ptr(data, "item")) == link->item) link->Detach();
}

void VisibilityItemWidget::OBSSceneItemVisible(void* param, calldata_t* data) {
  auto* link = static_cast<SceneLink*>(param);
  if (static_cast<obs_sceneitem_t*>(calldata_ptr(data, "item")) != link->item) return;
  const bool visible = calldata_bool(data, "visible");
  std::lock_guard<std::mutex> lock(link->mutex);
  if (link->widget) QMetaObject::invokeMethod(link->widget, "SourceEnabled", Q_ARG(bool, visible));
}

void VisibilityItemWidget::VisibilityClicked(bool visible) {
  if (item)
    obs_sceneitem_set_visible(item, visible);
  else
    obs_source_set_enabled(source, visible);
}

void VisibilityItemWidget::SourceEnabled(bool enabled) {
  if (vis->isChecked() != enabled)
    vis->setChecked(enabled);
}

void VisibilityItemWidget::SourceRenamed(QString name) {
  if (label->text() != name)
    label->setText(name);
}

void VisibilityItemWidget::SetColor(const QColor& color, bool active_, bool selected_) {
  if (active_ == active && selected_ == selected)
    return;
  QPalette pal = vis->palette();
  pal.setColor(QPalette::WindowText, color);
  vis->setPalette(pal);
  label->setStyleSheet(QString("color: %1;").arg(color.name()));
  active = active_;
  selected = selected_;
}
