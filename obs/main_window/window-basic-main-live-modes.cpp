// The live modes (camera, screen, professional), the camera set-up with its
// device list and poll, and the bitrate adaptation of the plain RTMP push.
// Everything here runs on the UI thread.
#include <QCoreApplication>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <obs.hpp>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "window_share/CWindowsSelectorDialog.h"
#ifdef SORVI_LIVE_BUILD
#include "CPreviewControlsWidget.h"
#endif
#include "HoverBarWidget.h"
#include "OBSApp.h"
#include "PerformanceManager.h"
#include "SourceViewer.h"
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QDesktopWidget>
#include <QApplication>
#include "hostlink/IPCClientManager.h"
#include "hostlink/IpcNotifyMgr.h"
#include "hostlink/JsonRecord.h"
#include "hostlink/LivePushConfigMgr.h"
#include "hostlink/SceneConfigMgr.h"
#include "hostlink/SorviQMReporter.h"
#include "obs/base/switches.h"
#include "obs/base/task_pool.h"
#include "platform.h"
#include "ui_OBSBasic.h"
#include "window-basic-main-outputs.h"
#include "SourceSettings.h"
#include "window-basic-main.h"

// Switches the main window between camera, screen and professional live modes, and sets up the
// scene's camera source, the camera device list and the push bitrate. ChangeLiveMode is the entry
// point: it hides the previous mode's tips, hands the old mode to one of the three SwitchTo
// handlers so they can undo what that mode left behind, and then schedules tips. Camera mode fills
// the device combo from the camera source's property description and re-reads it every five
// seconds through a generation-guarded delayed task. Picking a combo entry sends device and preset
// changes through UpdateSourceSettings. UpdateRealTimeBandwidth keeps a sliding window of send
// rates and dropped-frame totals and steps codeRate between a low and a high bound; ResetBitrate
// restarts the outputs and empties that window.
Q_DECLARE_METATYPE(OBSScene);

namespace {

// Source type id compared with each scene item's id to tell which item is the camera.
constexpr const char* kCameraId = "av_capture_input";
// Delay between two reads of the device list while camera mode stays active.
constexpr int kCameraPollMs = 5000;

bool Has(const char* name) { return switches::HasSwitch(name); }

// One name/value pair from the camera's property description: plist_name is the name shown and
// matched, and plist_value is what goes into the source settings. JsonMembers lists both for
// json_record.
struct CameraEntry {
  std::string plist_name;
  std::string plist_value;
  static auto JsonMembers() {
    return std::make_tuple(JSON_MEMBER(CameraEntry, plist_name), JSON_MEMBER(CameraEntry, plist_value));
  }
};

// The device and preset lists read from the camera source's property tree. Both vectors start
// empty.
struct CameraDescription {
  std::vector<CameraEntry> device;
  std::vector<CameraEntry> preset;
  static auto JsonMembers() {
    return std::make_tuple(JSON_MEMBER(CameraDescription, device), JSON_MEMBER(CameraDescription, preset));
  }
};

// Each call reads the description again, so callers see the source's current devices and presets
// rather than a cached copy.
CameraDescription ReadCameraDescription(obs_source_t* source) {
  CameraDescription record;
  std::unique_ptr<base::Value> description;
  sorvi_sdk::get_property_from_source(OBSSource(source), description);
  json_record::ReadRecordFromTreeRoot(description.get(), &record);
  return record;
}

// Linear search by shown name, where the first match wins on duplicates. The returned pointer
// points into the given vector, so the caller must keep that description alive while it uses the
// entry.
const CameraEntry* FindEntry(const std::vector<CameraEntry>& entries, const std::string& name) {
  for (const CameraEntry& e : entries)
    if (e.plist_name == name) return &e;
  return nullptr;
}

// Sources take changes as new settings objects handed to UpdateSourceSettings:
// the graphics thread applies a video source's update from the source's own
// settings object, which the UI thread must not write into meanwhile.
void SetCameraDevice(obs_data_t* changes, const CameraEntry& entry) {
  // The value goes to "device" and the shown name to "device_name", so the pair always names the
  // same camera.
  obs_data_set_string(changes, "device", entry.plist_value.c_str());
  obs_data_set_string(changes, "device_name", entry.plist_name.c_str());
}


// Name looked up in the description's preset list: the fans switch asks for the smaller preset.
const char* WantedPreset() { return Has(switches::kAsFans) ? "640x480" : "1280x720"; }

// The first camera item of the scene (null when none).
OBSSource FindCameraSource(obs_scene_t* scene) {
  OBSSource found;
  if (!scene) return found;
  // The callback returns false on the first match to stop the enumeration, so with two cameras
  // only the first one enumerated is found.
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        obs_source_t* source = obs_sceneitem_get_source(item);
        if (source && strcmp(obs_source_get_id(source), kCameraId) == 0) {
          *static_cast<OBSSource*>(param) = source;
          return false;
        }
        return true;
      },
      &found);
  return found;
}

// Null-tolerant show or hide, for widgets that a form may lack.
void SetVisible(QWidget* widget, bool visible) {
  if (widget) widget->setVisible(visible);
}

// The scene tab row (the live-only form has none).
QWidget* SceneTabRow(Ui_OBSBasic* form) {
#ifdef SORVI_LIVE_BUILD
  (void)form;
  // With no tab row, SetVisible receives null and does nothing.
  return nullptr;
#else
  return form->sceneTabbarWidget;
#endif
}

}  // namespace

// ---- Mode switch ----------------------------------------------------------------

void OBSBasic::ChangeLiveMode(int mode) {
  // Without a host channel there is no host to tell: the studio opens no link then.
  const bool hostChannel = !switches::GetSwitchValue(switches::kIPCChannel).empty();
  if (hostChannel)
    if (auto notify = IPCClientManager::instance()->GetNotifyMgr()) notify->NtfMainframeShow();

  // On 1380 MHz or more with at least three physical cores, beauty is switched on once;
  // beautifyDefaulted stops later switches from forcing it on again.
  PerformanceManager* performance = PerformanceManager::Instance();
  int physical = 0, logical = 0;
  performance->GetCPUCoreNumbers(physical, logical);
  const double mhz = performance->GetCPUFrequency();
  if (mhz >= 1380.0 && physical >= 3 && !beautifyDefaulted) {
    beautifyOn = true;
    beautifyDefaulted = true;
    SetBeautifyFilter(true);
    UpdateBeautifyStatus();
  }
  // The performance report goes out only when there is a host channel; the MHz value is truncated
  // to an int.
  if (hostChannel) SorviQMReporter::Instance()->CommitPerformanceInfo(physical, logical, static_cast<int>(mhz));
  blog(LOG_WARNING, "ChangeLiveMode: %d", mode);

  // Switching to the current mode does nothing, except for screen mode under the window-share
  // switch, where a repeat opens the window picker again.
  if (mode == currentLiveMode && !(Has(switches::kGraySwitchShareWindow) && currentLiveMode == LIVE_MODE_SCREEN))
    return;

  // The old mode is kept so each handler can tear down what that mode set up, such as the hover
  // bar from screen mode.
  const int oldMode = currentLiveMode;
  currentLiveMode = mode;
  // Editing is allowed first, so it holds for the professional and screen modes; camera mode takes
  // it away again after its set-up.
  SetPreviewAllowModify(true);

  // Tips left from the previous mode are hidden before the new mode lays out its widgets.
  if (startButtonTips && startButtonTips->isVisible()) startButtonTips->hide();
  if (multiMicTips && multiMicTips->isVisible()) multiMicTips->hide();
  if (noMicTips && noMicTips->isVisible()) noMicTips->hide();
  HideShareAndStartGuide(false);
  if (hoverBar && hoverBar->IsNoMicTipsVisible()) hoverBar->HideNoMicTips();

  switch (currentLiveMode) {
    case LIVE_MODE_PROFESSIONAL:
      SwitchToProfessionalMode(oldMode);
      break;
    case LIVE_MODE_SCREEN:
      SwitchToScreenMode(oldMode);
      break;
    case LIVE_MODE_CAMERA:
      SwitchToCameraMode(oldMode);
      SetPreviewAllowModify(false);
      break;
    default:
      break;
  }

  // The hover message window is created only for live type 0 without the large-live switch, and
  // only while none exists yet. The fans variant initialises it without showing it.
  if (switches::LiveType() == 0 &&
      !Has(switches::kLargeLive) && !hoverMessages) {
    if (Has(switches::kAsFans))
      InitHoverMsgWnd();
    else
      ShowHoverMsgWnd();
  }

  // The tip tasks hold the window guarded: a window gone within the delay
  // leaves them doing nothing.
  QPointer<OBSBasic> self(this);
  // On the first switch, audio input is enabled, first-mode tips are scheduled (except in screen
  // mode) and an auto start may run. Clearing the flag sends later switches down the other branch.
  if (liveModeFirstSwitch) {
    SetInputAudioActive(true);
    if (currentLiveMode != LIVE_MODE_SCREEN)
      task_pool::PostDelayedUITask(base::Closure([self] {
                                     if (self) self->ShowFirstModeTips();
                                   }),
                                   base::TimeDelta::FromMilliseconds(500));
    if (Has(switches::kAutoStart)) on_startStreamBtn_clicked();
    liveModeFirstSwitch = false;
  } else {
    task_pool::PostDelayedUITask(base::Closure([self] {
                                   if (self) self->ShowLaterModeTips();
                                 }),
                                 base::TimeDelta::FromMilliseconds(500));
  }

  // Start-button tip: only outside screen mode, when not already streaming, without fans, with the
  // button visible and the config flag set.
  if (currentLiveMode != LIVE_MODE_SCREEN && !(outputHandler && outputHandler->StreamingActive()) &&
      !Has(switches::kAsFans) && form->startStreamBtn && form->startStreamBtn->isVisible() &&
      config_get_bool(App()->GlobalConfig(), "BasicWindow", "ProfessionStartTips"))
    ShowStartBtnTips();

  // Applies the current share count to the widgets of the new mode.
  HandleShareLiveCountChange(shareLiveCount);
#ifdef SORVI_LIVE_BUILD
  UpdateCameraBtnStatus();
  // The new-user guide, 600 ms later, while it is not yet known.
  if (currentLiveMode != LIVE_MODE_SCREEN && !(outputHandler && outputHandler->StreamingActive()) &&
      !Has(switches::kAsFans) && form->startStreamBtn->isVisible() &&
      config_get_bool(App()->GlobalConfig(), "BasicWindow", "ProfessionStartTips2"))
    task_pool::PostDelayedUITask(base::Closure([] {
                                   // The window is looked up through the app when the task runs,
                                   // so a window that is gone by then is simply skipped.
                                   OBSApp* app = App();
                                   auto* window = app ? qobject_cast<OBSBasic*>(app->GetMainWindow()) : nullptr;
                                   if (window) window->ShowNewUserGuide();
                                 }),
                                 base::TimeDelta::FromMilliseconds(600));
#endif
  blog(LOG_INFO, "live mode changed to %d", currentLiveMode);
}

void OBSBasic::ShowFirstModeTips() {
#ifdef SORVI_LIVE_BUILD
  // Pushing from another device: the microphone button is hidden and its
  // tips were put away by the switch; they do not come back over the bar.
  if (!pushFromThisComputer) return;
#endif
  // At most one microphone tip: the no-microphone tip wins over the multi-microphone tip, which
  // needs two or more inputs.
  if (!HasInputAudioActiveEx())
    ShowNoMicHintTipsInMain();
  else if (GetInputAudioCount() >= 2)
    ShowMultiMicTips();
  ShowShareAndStartGuide();
}

void OBSBasic::ShowLaterModeTips() {
#ifdef SORVI_LIVE_BUILD
  if (!pushFromThisComputer) return;
#endif
  // Later switches never show the multi-microphone tip, and show the guide only outside screen
  // mode.
  if (!HasInputAudioActiveEx()) ShowNoMicHintTipsInMain();
  if (currentLiveMode != LIVE_MODE_SCREEN) ShowShareAndStartGuide();
}

void OBSBasic::ShowPreviewImageLabel(bool show) {
  // The label and the live preview never show together; screen mode shows the label in place of
  // the preview.
  form->screenLabel->setVisible(show);
  form->previewWidget->setVisible(!show);
}

void OBSBasic::ShowHoverBar() {
  // EnsureHoverBar may return null, in which case nothing is shown.
  HoverBarWidget* bar = EnsureHoverBar();
  if (bar) bar->ShowTopCenter();
}

void OBSBasic::HideHoverBar() {
  if (!hoverBar) return;
  hoverBar->hide();
  hoverBar->HideTopCenter();
}

// Coming from screen mode, the bar and camera view are closed and a minimised window is restored,
// because screen mode may have minimised it.
void OBSBasic::SwitchToCameraMode(int oldMode) {
  if (oldMode == LIVE_MODE_SCREEN && hoverBar) {
    HideHoverBar();
    CloseCameraView();
    if (isMinimized()) showNormal();
  }
  ShowPreviewImageLabel(false);
  // The previous mode's capture source is cleared before the camera is added.
  ClearVisualSourceInCurrentScene();

  SetVisible(SceneTabRow(form.get()), false);
  for (QWidget* w : {static_cast<QWidget*>(form->selectBlackMagic), static_cast<QWidget*>(form->selectCamera),
                     static_cast<QWidget*>(form->selectMonitor), static_cast<QWidget*>(form->selectLocalVideo),
                     static_cast<QWidget*>(form->selectPic), static_cast<QWidget*>(form->selectWindow)})
    w->hide();
  form->beautifyBtn->show();
  SetVisible(form->volCtrlBtn, !Has(switches::kAsFans));
  form->cameraDevices->show();

  if (!Has(switches::kAsFans)) {
    BringToTop();
  } else if (IsFansCallInited()) {
    BringToTop();
    InitWndSize();
    ShowHoverMsgWnd();
    UpdateHoverMsgWndStatus(LinkMicStatus::InCall, 0);
  }
  // With report set, a machine without a camera gets a message box. Filling the list also starts
  // the device poll.
  SetupDefaultCameraSource(true);
  ReloadCameraDevices();
}

void OBSBasic::SwitchToScreenMode(int) {
  const bool pickWindow = Has(switches::kGraySwitchShareWindow);
  ClearVisualSourceInCurrentScene();
  // With the remote layout on, the preview stays in place of the label.
  if (!remoteLayoutOn) ShowPreviewImageLabel(true);

  // True for display capture. It decides whether the face button is enabled and whether the window
  // is minimised.
  bool wholeScreen = true;
  if (!pickWindow) {
    AddSourceWithProperty("display_capture", false);
  } else {
    showNormal();
    WindowInfo chosen;
    {
      CWindowsSelectorDialog picker(this);
#ifdef SORVI_LIVE_BUILD
      // The picker stays above the overlay; an overlay showing its tips goes
      // just above the main window meanwhile.
      AddTopLevelControl(&picker);
      CPreviewControlsWidget* overlay = PreviewControls();
      const bool reordered = overlay && overlay->IsPrepareTipsVisible();
      // While the picker is open, the overlay is placed just above the main window.
      if (reordered) SetWindowAboveAnotner(overlay, this);
#endif
      // exec runs a nested event loop; the picker is destroyed at the end of this block, after its
      // control is removed.
      if (picker.exec() == QDialog::Accepted) chosen = picker.GetSelectWindow();
#ifdef SORVI_LIVE_BUILD
      RemoveTopLevelControl(&picker);
      // Once the picker closes, the overlay is shown and raised again.
      if (reordered && PreviewControls()) {
        PreviewControls()->show();
        PreviewControls()->raise();
      }
#endif
    }
    if (chosen.is_screen) {
      AddSourceWithProperty("display_capture", false);
    } else {
      wholeScreen = false;
      ShowPreviewImageLabel(false);
      AddSourceWithProperty("window_capture", false);
      // The new item should be the current one. Its id is checked, and anything other than a
      // window capture falls back to display capture, which sets wholeScreen back to true.
      OBSSceneItem item = GetCurrentSceneItem();
      obs_source_t* source = item ? obs_sceneitem_get_source(item) : nullptr;
      if (source && strcmp(obs_source_get_id(source), "window_capture") == 0) {
        OBSDataAutoRelease changes = obs_data_create();
        // The window id, title and owner name of the picked window go to the source in one update.
        obs_data_set_int(changes, "window", chosen.window_id);
        obs_data_set_string(changes, "window_name", chosen.window_name.c_str());
        obs_data_set_string(changes, "owner_name", chosen.owner_name.c_str());
        UpdateSourceSettings(source, changes);
        // A pid of 0 gives no owner process to bring forward, so that step is skipped.
        if (chosen.owner_pid != 0) BringPidToTop(chosen.owner_pid);
      } else {
        wholeScreen = true;
        AddSourceWithProperty("display_capture", false);
      }
    }
  }

  SetVisible(SceneTabRow(form.get()), false);
  for (QWidget* w : {static_cast<QWidget*>(form->selectBlackMagic), static_cast<QWidget*>(form->selectCamera),
                     static_cast<QWidget*>(form->selectMonitor), static_cast<QWidget*>(form->selectLocalVideo),
                     static_cast<QWidget*>(form->selectPic), static_cast<QWidget*>(form->selectWindow)})
    w->hide();
  form->beautifyBtn->show();
  SetVisible(form->volCtrlBtn, !Has(switches::kAsFans));
  form->cameraDevices->hide();

  ClearCameraList();

  ShowHoverBar();
  // The face button works only for whole-screen capture; window capture also closes the camera
  // view.
  if (hoverBar) hoverBar->EnableShowFace(wholeScreen);
  if (!wholeScreen) CloseCameraView();

  // The window is minimised for whole-screen capture unless a valid remote window is present.
  if (wholeScreen && !(remoteWindow && remoteWindow->IsVaild())) showMinimized();
}

void OBSBasic::SwitchToProfessionalMode(int oldMode) {
  if (oldMode == LIVE_MODE_SCREEN) {
    if (hoverBar) {
      HideHoverBar();
      CloseCameraView();
    }
    showNormal();
    ShowPreviewImageLabel(false);
    ClearVisualSourceInCurrentScene();
  }
  // Coming from camera mode, the camera is already in the scene, so no second camera is added.
  if (oldMode != LIVE_MODE_CAMERA) SetupDefaultCameraSource(false);

  if (!Has(switches::kAsFans)) SetVisible(SceneTabRow(form.get()), true);
  // The BlackMagic button appears only when the decklink source type is available.
  if (IsSourceAvailable("decklink-input")) form->selectBlackMagic->show();
  for (QWidget* w : {static_cast<QWidget*>(form->selectCamera), static_cast<QWidget*>(form->selectMonitor),
                     static_cast<QWidget*>(form->selectLocalVideo), static_cast<QWidget*>(form->selectPic),
                     static_cast<QWidget*>(form->selectWindow), static_cast<QWidget*>(form->beautifyBtn)})
    w->show();
  SetVisible(form->volCtrlBtn, !Has(switches::kAsFans));
  form->cameraDevices->hide();

  // The poll chain is not cancelled here: its next tick finds a mode other than camera and stops.
  ClearCameraList();

  if (!Has(switches::kAsFans)) {
    BringToTop();
  } else if (IsFansCallInited()) {
    BringToTop();
    ShowHoverMsgWnd();
  }
}

// ---- Camera set-up and the device list ---------------------------------------------

void OBSBasic::ClearCameraList() {
  cameraIds.clear();
  // Disconnecting first keeps the clear from firing CameraSelChanged with index -1.
  disconnect(form->cameraList, SIGNAL(currentIndexChanged(int)), this, SLOT(CameraSelChanged(int)));
  form->cameraList->clear();
}

void OBSBasic::ApplyCameraPreset(obs_source_t* source, const std::string& presetName) {
  const CameraDescription description = ReadCameraDescription(source);
  const CameraEntry* preset = FindEntry(description.preset, presetName);
  // An unknown preset name or an empty value leaves the source untouched.
  if (!preset || preset->plist_value.empty()) return;
  OBSDataAutoRelease changes = obs_data_create();
  obs_data_set_string(changes, "preset", preset->plist_value.c_str());
  UpdateSourceSettings(source, changes);
}

void OBSBasic::SetupDefaultCameraSource(bool report) {
  OBSScene scene = GetCurrentScene();
  if (!scene) return;
  int count = 0;
  // count is the number of devices found; the source may still be null when devices exist.
  OBSSourceAutoRelease source = CreateCameraSourceWithDeviceCount(count);
  if (count == 0) {
    // Drops the reference to the created source when there is no device.
    source = nullptr;
    if (report) {
      QMessageBox box(this);
      box.setText(GetString("Sorvi.NoCameraDevice"));
      box.addButton(GetString("ok"), QMessageBox::AcceptRole);
      box.setWindowTitle(GetString("Sorvi.MsgTip"));
      box.exec();
    }
    return;
  }
  if (!source) return;

  struct AddData {
    obs_source_t* source;
  } data{source};
  // The raw pointer travels to the C callback in a struct, and the scene gets it within one atomic
  // update.
  obs_scene_atomic_update(
      scene, [](void* param, obs_scene_t* s) { obs_scene_add(s, static_cast<AddData*>(param)->source); }, &data);
  CenterAlignFirstVisibleItem(source);

  // The beauty, the device and the preset go to the source in one update.
  OBSDataAutoRelease changes = obs_data_create();
  // Only true is ever written here, so a source with beauty off keeps its own setting.
  if (beautifyOn) obs_data_set_bool(changes, "need_beautify", true);
  const CameraDescription description = ReadCameraDescription(source);
  // With no devices, there is no entry. With no current id, the first device is used. Otherwise
  // the current id's entry is used, which is null if that camera is gone, leaving device and
  // preset unset. Example: devices [A, B] with an empty id picks A, and A becomes currentCameraId.
  const CameraEntry* entry =
      description.device.empty()
          ? nullptr
          : currentCameraId.empty() ? &description.device.front() : FindEntry(description.device, currentCameraId);
  if (entry) {
    SetCameraDevice(changes, *entry);
    const CameraEntry* preset = FindEntry(description.preset, WantedPreset());
    if (preset && !preset->plist_value.empty()) obs_data_set_string(changes, "preset", preset->plist_value.c_str());
  }
  UpdateSourceSettings(source, changes);
  if (entry && currentCameraId.empty()) currentCameraId = entry->plist_name;
}

void OBSBasic::ReloadCameraDevices() {
  // Outside camera mode this returns before posting, which ends the poll chain.
  if (currentLiveMode != LIVE_MODE_CAMERA) return;
  OBSSource camera = FindCameraSource(GetCurrentScene());
  if (!camera) return;

  ++cameraListReads;
  const CameraDescription description = ReadCameraDescription(camera);
  std::vector<std::string> names;
  for (const CameraEntry& e : description.device) names.push_back(e.plist_name);

  // The comparison ignores order, checking only the size and that each new name is in the old
  // list. Example: [A, B] against [B, A] counts as the same, and so does [A, A] against [A, B], so
  // neither triggers a rebuild.
  bool same = names.size() == cameraIds.size();
  for (size_t i = 0; same && i < names.size(); ++i)
    same = std::find(cameraIds.begin(), cameraIds.end(), names[i]) != cameraIds.end();

  if (!same) {
    cameraIds = names;
    // The signal stays disconnected during the rebuild, so clear, addItem and setCurrentIndex
    // never switch the camera.
    disconnect(form->cameraList, SIGNAL(currentIndexChanged(int)), this, SLOT(CameraSelChanged(int)));
    form->cameraList->clear();
    form->cameraList->setView(new QListView(this));
    if (names.empty()) {
      form->cameraList->setCurrentIndex(-1);
    } else {
      int current = -1;
      for (size_t i = 0; i < names.size(); ++i) {
        const QString name = QString::fromStdString(names[i]);
        form->cameraList->addItem(QIcon(), name, name);
        // If currentCameraId is not in the new list, current stays -1 and no item is selected.
        if (names[i] == currentCameraId) current = int(i);
      }
      form->cameraList->setCurrentIndex(current);
    }
    connect(form->cameraList, SIGNAL(currentIndexChanged(int)), this, SLOT(CameraSelChanged(int)));
  }

  // One poll at a time: a new entry into the camera mode retires the chain
  // that an earlier entry started.
  const uint64_t generation = ++cameraPollGeneration;
  QPointer<OBSBasic> self(this);
  // A task with an old generation does nothing. Example: two entries give generations 1 and 2;
  // when task 1 fires, it sees 2 and stops.
  task_pool::PostDelayedUITask(base::Closure([self, generation] {
                                 if (self && self->cameraPollGeneration == generation) self->ReloadCameraDevices();
                               }),
                               base::TimeDelta::FromMilliseconds(kCameraPollMs));
}

void OBSBasic::CameraSelChanged(int index) {
  // Rejects -1 from an emptied combo, and any index past the stored names.
  if (index < 0 || size_t(index) >= cameraIds.size()) return;
  const std::string name = cameraIds[size_t(index)];
  if (name == currentCameraId) return;
  OBSSource camera = FindCameraSource(GetCurrentScene());
  if (!camera) return;
  const CameraDescription description = ReadCameraDescription(camera);
  const CameraEntry* entry = FindEntry(description.device, name);
  // The device may have vanished since the list was built; nothing changes then.
  if (!entry) return;
  OBSDataAutoRelease changes = obs_data_create();
  SetCameraDevice(changes, *entry);
  const CameraEntry* preset = FindEntry(description.preset, WantedPreset());
  if (preset && !preset->plist_value.empty()) obs_data_set_string(changes, "preset", preset->plist_value.c_str());
  UpdateSourceSettings(camera, changes);
  // currentCameraId changes only once the update has been issued, so a failed lookup above keeps
  // the old id.
  currentCameraId = name;
  blog(LOG_INFO, "camera switched to [%s]", name.c_str());
}

bool OBSBasic::HasCameraView() const { return !cameraViewer.isNull(); }

SourceViewer* OBSBasic::CameraViewer() const { return cameraViewer.data(); }

bool OBSBasic::ShowCameraView() {
  CloseCameraView();
  OBSSource camera;
  // Scenes are searched in list order, and the first scene holding a camera supplies it.
  for (int i = 0; !camera && i < form->scenes->count(); ++i)
    camera = FindCameraSource(form->scenes->item(i)->data(Qt::UserRole).value<OBSScene>());

  bool own = false;
  if (!camera) {
    int count = 0;
    OBSSourceAutoRelease created = CreateCameraSourceWithDeviceCount(count);
    // With no camera device, no viewer is opened and false is returned.
    if (count == 0 || !created) return false;
    camera = created.Get();
    own = true;
  }
  OBSDataAutoRelease changes = obs_data_create();
  obs_data_set_bool(changes, "need_beautify", true);
  // Only a newly created camera gets a device and the fixed preset; a camera reused from a scene
  // keeps its settings apart from beauty.
  if (own) {
    const CameraDescription description = ReadCameraDescription(camera);
    if (!description.device.empty()) {
      const CameraEntry* entry =
          currentCameraId.empty() ? &description.device.front() : FindEntry(description.device, currentCameraId);
      if (entry) {
        SetCameraDevice(changes, *entry);
        obs_data_set_string(changes, "preset", "AVCaptureSessionPreset640x480");
      }
    }
  }
  UpdateSourceSettings(camera, changes);
  auto* viewer = new SourceViewer(nullptr, camera);
  cameraViewer = viewer;

  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->resize(240, 180);
  viewer->ShowWindow();
  // Hosted, the viewer moves with the floating window that carries it.
  const QRect screen = QApplication::desktop()->screenGeometry(-1);
  // Pins the viewer to the top right corner. Example: on a 1920 wide screen, right is 1919 and
  // left is 0, so x = 1680, and the 240 wide viewer ends at 1919.
  viewer->window()->move((screen.right() - screen.left()) - 239, 0);
  if (hoverBar) hoverBar->UpdateCamera();
  return true;
}

void OBSBasic::CloseCameraView() {
  if (cameraViewer) {
    // The floating window deletes the viewer it carries.
    cameraViewer->CloseWindow();
    // If CloseWindow already destroyed the viewer, the guarded pointer reads null and this delete
    // does nothing.
    delete cameraViewer.data();
    cameraViewer = nullptr;
  }
  if (hoverBar) hoverBar->UpdateCamera();
}

// ---- Bitrate adaptation --------------------------------------------------------------

void OBSBasic::UpdateRealTimeBandwidth(int kbps, int totalDropped) {
  // The kbps bounds default to 700 and 1500. The push config can replace each bound with a
  // positive value from the entry keyed by the mode's fps as text.
  int low = 700, high = 1500;
  sorvi_sdk::LivePushConfigMgr* push = sorvi_sdk::LivePushConfigMgr::Instance();
  if (push->IsValid()) {
    const auto& config = push->GetConfig();
    const int fps = currentLiveMode == LIVE_MODE_SCREEN ? config.fps_desktop : config.fps_default;
    auto it = config.bitrate_map.find(std::to_string(fps));
    if (it != config.bitrate_map.end()) {
      if (it->second.valMax > 0) high = it->second.valMax;
      if (it->second.valMin > 0) low = it->second.valMin;
    }
  }
  // With link-mic and no degrade switch, the bounds are read but no samples are kept and no rate
  // changes.
  if (Has(switches::kLinkMic) && !Has(switches::kDegrade)) return;

  // The window fills to 15 samples without deciding. The 16th call drops the oldest sample and
  // makes the first decision over 15 samples.
  if (sendKbpsSamples.size() <= 14) {
    sendKbpsSamples.push_back(kbps);
    droppedFrameSamples.push_back(totalDropped);
    return;
  }
  sendKbpsSamples.pop_front();
  droppedFrameSamples.pop_front();
  sendKbpsSamples.push_back(kbps);
  droppedFrameSamples.push_back(totalDropped);

  const long long sum = std::accumulate(sendKbpsSamples.begin(), sendKbpsSamples.end(), 0LL);
  const int avg = int(sum / (long long)sendKbpsSamples.size());
  int drops = 0;
  // The dropped-frame values are running totals, so the newest minus the oldest gives the drops
  // within the window; a decrease is clamped to 0.
  if (droppedFrameSamples.size() >= 2) drops = std::max(0, droppedFrameSamples.back() - droppedFrameSamples.front());

  const int cur = codeRate;
  // At or above the high bound, any drop sends the rate straight to low, for example 1500 to 700,
  // and the lowered flag is cleared.
  if (cur >= high) {
    bitrateLowered = false;
    if (drops > 0) {
      blog(LOG_WARNING, "Adjust bitrate to LD, with average bitrate: %d, dropped frames: %d", avg, drops);
      ResetBitrate(low);
    }
  } else if (drops == 0) {
    // A clean window raises the rate by 200 up to the high bound, but only when the average
    // exceeds the current rate and the flag is clear.
    if (avg > cur && !bitrateLowered) {
      const int next = std::min(cur + 200, high);
      blog(LOG_WARNING, "Adjust bitrate to %d", next);
      ResetBitrate(next);
    }
  } else if (cur != low) {
    const int next = std::max(cur - 200, low);
    blog(LOG_WARNING, "Adjust bitrate to %d, droped frames: %d", next, drops);
    ResetBitrate(next);
    // The flag toggles on each step down. Example: 1100 with drops goes to 900 with the flag set;
    // a clean window averaging 1000 then cannot raise it; further drops take it to 700 and clear
    // the flag. At low, no step is taken.
    bitrateLowered = !bitrateLowered;
  }
}

// Saves the new rate, restarts the outputs with it and empties both windows, so the next decision
// again waits for 16 samples.
void OBSBasic::ResetBitrate(int kbps) {
  codeRate = kbps;
  SaveStreamingRate(kbps);
  ResetOutputs();
  sendKbpsSamples.clear();
  droppedFrameSamples.clear();
}
