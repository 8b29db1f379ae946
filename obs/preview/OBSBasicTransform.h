// The transform dialog: edits position, rotation, size, alignment and bounds
// of the first selected item of the scene on output channel 0, following
// selection, removal, moves and scene switches by itself.
// Thread: UI thread; the static libobs handlers run on libobs threads: they
// compare items through an atomic copy of the current item, change the scene
// connections under a lock and pass widget work to the UI thread by name.
#pragma once

#include <QDialog>

#include <obs.hpp>

#include <atomic>
#include <memory>
#include <mutex>

class Ui_OBSBasicTransform;
class IPreviewHost;

class OBSBasicTransform : public QDialog {
  Q_OBJECT

 public:
  explicit OBSBasicTransform(IPreviewHost* mainWindow, QWidget* parent = nullptr);
  ~OBSBasicTransform() override;
  OBSBasicTransform(const OBSBasicTransform&) = delete;
  OBSBasicTransform& operator=(const OBSBasicTransform&) = delete;

  Ui_OBSBasicTransform* Form() const { return ui.get(); }
  OBSSceneItem CurrentItem() const { return item; }

  static const uint32_t kIndexToAlign[9];
  static int AlignToIndex(uint32_t alignment);

 private slots:
  void RefreshControls();
  void SetItemQt(OBSSceneItem newItem);
  void OnBoundsType(int index);
  void OnControlChanged();

 private:
  void SetScene(OBSScene scene);
  void SetItem(OBSSceneItem newItem);
  void HookWidget(QWidget* widget, const char* signal, const char* slot);

  static OBSSceneItem FirstSelectedItem(obs_scene_t* scene);
  static bool FirstSelectedItemCallback(obs_scene_t* scene, obs_sceneitem_t* item, void* param);
  static void OBSChannelChanged(void* param, calldata_t* data);
  static void OBSSceneItemTransform(void* param, calldata_t* data);
  static void OBSSceneItemRemoved(void* param, calldata_t* data);
  static void OBSSceneItemSelect(void* param, calldata_t* data);
  static void OBSSceneItemDeselect(void* param, calldata_t* data);

  std::unique_ptr<Ui_OBSBasicTransform> ui;
  IPreviewHost* main;
  OBSSceneItem item;
  // The raw handle of `item` for comparisons on libobs threads.
  std::atomic<obs_sceneitem_t*> itemPtr{nullptr};
  std::mutex sceneSignalsMutex;
  OBSSignal channelChangeSignal;
  OBSSignal transformSignal;
  OBSSignal removeSignal;
  OBSSignal selectSignal;
  OBSSignal deselectSignal;
  std::atomic<bool> ignoreTransformSignal{false};
  bool ignoreItemChange = false;
};
