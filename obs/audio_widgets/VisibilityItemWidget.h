// A list row: visibility check box and name of a source (filters) or of a
// scene item, kept in step with libobs.
// Thread: UI thread; the static libobs handlers run on any thread and only
// invoke the slots by name.
#pragma once

#include <QWidget>

#include <atomic>

#include <obs.hpp>

class QLabel;
class VisibilityCheckBox;

class VisibilityItemWidget : public QWidget {
  Q_OBJECT

 public:
  explicit VisibilityItemWidget(obs_source_t* source);
  explicit VisibilityItemWidget(obs_sceneitem_t* item);
  ~VisibilityItemWidget() override;
  VisibilityItemWidget(const VisibilityItemWidget&) = delete;
  VisibilityItemWidget& operator=(const VisibilityItemWidget&) = delete;

  void SetColor(const QColor& color, bool active, bool selected);

  // Stops following the item's scene (visibility, removal); the name still follows.
  void DisconnectItemSignals();

  QLabel* NameLabel() const { return label; }
  VisibilityCheckBox* CheckBox() const { return vis; }

 private slots:
  void VisibilityClicked(bool visible);
  void SourceEnabled(bool enabled);
  void SourceRenamed(QString name);

 private:
  void Build(bool checked);
  // `fromSignal`: called by a removal signal of the item's scene.
  void DisconnectItemSignals(bool fromSignal);

  static void OBSSourceEnabled(void* param, calldata_t* data);
  static void OBSSourceRenamed(void* param, calldata_t* data);
  static void OBSSceneRemove(void* param, calldata_t* data);
  static void OBSSceneItemRemove(void* param, calldata_t* data);
  static void OBSSceneItemVisible(void* param, calldata_t* data);

  OBSSceneItem item;
  OBSSource source;
  QLabel* label = nullptr;
  VisibilityCheckBox* vis = nullptr;
  OBSSignal enabledSignal;
  OBSSignal renamedSignal;
  // Set once by whichever thread disconnects first (libobs's on a removal,
  // the UI thread in the destructor); the other waits for
  // signalsDisconnected before it goes on.
  std::atomic<bool> sceneRemoved{false};
  std::atomic<bool> signalsDisconnected{false};
  signal_handler_t* sceneHandler = nullptr;
  bool active = false;
  bool selected = false;
};
