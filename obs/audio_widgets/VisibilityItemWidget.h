// A list row: visibility check box and name of a source (filters) or of a
// scene item, kept in step with libobs.
// Thread: UI thread; the static libobs handlers run on any thread and only
// invoke the slots by name.
#pragma once

#include <QWidget>

#include <memory>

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
  // What the item's scene signals hold of the row (see the .cpp).
  struct SceneLink;

  void Build(bool checked);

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
  std::shared_ptr<SceneLink> sceneLink;
  bool active = false;
  bool selected = false;
};
