#include "VisibilityItemWidget.h"

#include "VisibilityCheckBox.h"

#include <QHBoxLayout>
#include <QLabel>

#include <atomic>
#include <mutex>

// What the item's scene signals hold of a row. The connections own it: the
// first removal signal (the item leaving, the scene removed or destroyed)
// disconnects them and lets it go, on libobs's thread, while the scene's
// handler still exists. A scene's last reference can go on the graphics
// thread (its tick holds one), so the row never disconnects itself: it only
// detaches, and never touches a handler the scene may be freeing.
struct VisibilityItemWidget::SceneLink {
  std::mutex mutex;
  VisibilityItemWidget* widget = nullptr;  // null once the row stops following; under mutex
  obs_sceneitem_t* item = nullptr;
  signal_handler_t* handler = nullptr;
  std::atomic<bool> ending{false};
  std::shared_ptr<SceneLink> heldByConnections;

  void Detach() {
    std::lock_guard<std::mutex> lock(mutex);
    widget = nullptr;
  }
  // Called by a removal signal: the first one ends every connection.
  void End() {
    if (ending.exchange(true)) return;
    Detach();
    // A signal of this link under way on another thread finishes before its
    // disconnect returns; after the four, none can use the link.
    signal_handler_disconnect(handler, "destroy", OBSSceneRemove, this);
    signal_handler_disconnect(handler, "remove", OBSSceneRemove, this);
    signal_handler_disconnect(handler, "item_remove", OBSSceneItemRemove, this);
    signal_handler_disconnect(handler, "item_visible", OBSSceneItemVisible, this);
    std::shared_ptr<SceneLink> last = std::move(heldByConnections);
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
  signal_handler_connect(handler, "destroy", OBSSceneRemove, sceneLink.get());
  signal_handler_connect(handler, "remove", OBSSceneRemove, sceneLink.get());
  signal_handler_connect(handler, "item_remove", OBSSceneItemRemove, sceneLink.get());
  signal_handler_connect(handler, "item_visible", OBSSceneItemVisible, sceneLink.get());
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
  if (sceneLink) sceneLink->Detach();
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

void VisibilityItemWidget::OBSSceneRemove(void* param, calldata_t*) { static_cast<SceneLink*>(param)->End(); }

void VisibilityItemWidget::OBSSceneItemRemove(void* param, calldata_t* data) {
  auto* link = static_cast<SceneLink*>(param);
  if (static_cast<obs_sceneitem_t*>(calldata_ptr(data, "item")) == link->item) link->End();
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
