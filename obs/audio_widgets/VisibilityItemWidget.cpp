#include "VisibilityItemWidget.h"

#include "VisibilityCheckBox.h"

#include <QHBoxLayout>
#include <QLabel>

#include <thread>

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
  sceneHandler = handler;
  if (!handler) return;
  // A scene destroyed while its rows still exist (its last reference may go
  // before the rows at a close) takes its handler with it: "destroy" comes
  // first and ends the connections while the handler is still there.
  signal_handler_connect(handler, "destroy", OBSSceneRemove, this);
  signal_handler_connect(handler, "remove", OBSSceneRemove, this);
  signal_handler_connect(handler, "item_remove", OBSSceneItemRemove, this);
  signal_handler_connect(handler, "item_visible", OBSSceneItemVisible, this);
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

void VisibilityItemWidget::DisconnectItemSignals() { DisconnectItemSignals(false); }

void VisibilityItemWidget::DisconnectItemSignals(bool fromSignal) {
  // A row made for an item that had already left its scene connected nothing.
  if (!item || !sceneHandler) return;
  if (sceneRemoved.exchange(true)) {
    // A removal signal runs under its signal's lock: it never waits, the
    // disconnect under way (the destructor's) waits for that lock instead.
    // The destructor does wait for a signal's disconnect under way, so the
    // widget never goes while that signal still uses it.
    if (!fromSignal)
      while (!signalsDisconnected.load(std::memory_order_acquire)) std::this_thread::yield();
    return;
  }
  // The handler found at construction: by now the item may have left its
  // scene, and the item no longer names it.
  signal_handler_disconnect(sceneHandler, "destroy", OBSSceneRemove, this);
  signal_handler_disconnect(sceneHandler, "remove", OBSSceneRemove, this);
  signal_handler_disconnect(sceneHandler, "item_remove", OBSSceneItemRemove, this);
  signal_handler_disconnect(sceneHandler, "item_visible", OBSSceneItemVisible, this);
  signalsDisconnected.store(true, std::memory_order_release);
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

void VisibilityItemWidget::OBSSceneRemove(void* param, calldata_t*) {
  static_cast<VisibilityItemWidget*>(param)->DisconnectItemSignals(true);
}

void VisibilityItemWidget::OBSSceneItemRemove(void* param, calldata_t* data) {
  auto* widget = static_cast<VisibilityItemWidget*>(param);
  if (static_cast<obs_sceneitem_t*>(calldata_ptr(data, "item")) == widget->item)
    widget->DisconnectItemSignals(true);
}

void VisibilityItemWidget::OBSSceneItemVisible(void* param, calldata_t* data) {
  auto* widget = static_cast<VisibilityItemWidget*>(param);
  const bool visible = calldata_bool(data, "visible");
  if (static_cast<obs_sceneitem_t*>(calldata_ptr(data, "item")) == widget->item)
    QMetaObject::invokeMethod(widget, "SourceEnabled", Q_ARG(bool, visible));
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
