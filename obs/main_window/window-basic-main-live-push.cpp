// sorvi-live: the external push source and its watchdog, the multi-scene
// toggle and the scene tiles' pictures.
//
// When another device pushes the live, the current scene's visual items give
// way to one media source that plays the live's play address, its sound
// monitored. The media source reports on its own thread (kind 1: pictures
// arrive, or the input failed); each report is handed to the UI loop, where
// it restarts two 5-s timers. When nothing arrives for 5 s the timers rebuild
// the media source and show the refresh hint on the preview overlay.
// Everything but FFmpegAvFrameCallback runs on the UI thread.
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <ctime>
#include <string>

#include "LiveSceneWidget.h"
#include "OBSApp.h"
#include "OBSBasicPreview.h"
#include "hostlink/UiTask.h"
#include "obs/base/task_pool.h"
#include "ui_OBSBasic.h"
#include "SourceSettings.h"
#include "window-basic-main.h"

#ifdef SORVI_LIVE_BUILD
#include "CPreviewControlsWidget.h"
#endif

namespace {

// Period of both watchdog timers in milliseconds before PushMonitorInterval applies the task
// pool's time scale; a report that arrives within it pushes the deadline back by a full period.
constexpr int kPushMonitorMs = 5000;
// Type id of the libobs media source; it is used both to create the source and as the prefix of
// the source's name.
constexpr const char* kMediaSourceId = "ffmpeg_source";

// The overlay's elements (PreviewControl).
enum OverlayControl {
  // Each value is an index into overlayControls and is passed unchanged to the overlay's
  // ControlState and SetControlVisible, so the order here has to match the overlay's own element
  // order.
  kTipsBox = 0,
  kBeautifyBox = 1,
  kPushPicture = 2,
  kPushTip = 3,
  kRefreshPicture = 4,
  kRefreshLink = 5,
  kVolumeButton = 6
};

#ifdef SORVI_LIVE_BUILD
// A null source gives false. Only sources whose output flags include OBS_SOURCE_VIDEO count, so
// audio-only items are neither removed by ClearVisualSourceExcept nor counted by
// UpdateScenePreview.
bool HasVideo(obs_source_t* source) {
  return source && (obs_source_get_output_flags(source) & OBS_SOURCE_VIDEO) != 0;
}

// The watchdog's period; a test time scale shortens it as it shortens the
// task pool's delays.
int PushMonitorInterval() {
  // For example, a time scale of 0.001 turns 5000 ms into 5 ms. Any result under 1 ms is clamped
  // to 1, so the timers never start with a zero or negative interval.
  const double scaled = kPushMonitorMs * task_pool::TimeScale();
  return scaled < 1.0 ? 1 : int(scaled);
}
#endif

}  // namespace

#ifdef SORVI_LIVE_BUILD

// ---- Overlay and push-device state --------------------------------------------

// The preview overlay's elements. Before InitNewUI has made the overlay the
// last state asked for is kept.
int OBSBasic::OverlayControlState(int control) const {
  // An index outside the cached table gives -1. Once the overlay exists, its own state is
  // reported, not the cached one.
  if (control < 0 || control >= int(overlayControls.size())) return -1;
  if (previewControls) return PreviewControls()->ControlState(control);
  return overlayControls[size_t(control)];
}

void OBSBasic::SetOverlayControlVisible(int control, bool visible) {
  if (control < 0 || control >= int(overlayControls.size())) return;
  const int state = visible ? 1 : 0;
  // The overlay is told on every call. The cache and the log change only when the state differs,
  // so repeating the same value logs nothing.
  if (previewControls) PreviewControls()->SetControlVisible(control, visible);
  if (overlayControls[size_t(control)] == state) return;
  overlayControls[size_t(control)] = state;
  blog(LOG_INFO, "preview overlay: element %d %s", control, visible ? "shown" : "hidden");
}

void OBSBasic::OverlayUpdateSource(obs_source_t* source) {
  // A null source is still handed on, wrapped in an empty OBSSource; only the log substitutes an
  // empty name.
  if (previewControls) PreviewControls()->UpdateSource(OBSSource(source));
  blog(LOG_INFO, "preview overlay: volume bound to '%s'", source ? obs_source_get_name(source) : "");
}

void OBSBasic::OverlayEnableBeautify(bool enable) { SetOverlayControlVisible(kBeautifyBox, enable); }

// ---- External push source -------------------------------------------------------

void OBSBasic::PrepareExternalPush() {
  // The flag is reset so that the first picture from the rebuilt source hides the hints again;
  // ExternalPushStreamCallback returns early while the flag is set.
  externalStreamReceived = false;
  SetPreviewAllowModify(false);
  ClearVisualSourceInCurrentScene();
  OBSScene scene = GetCurrentScene();
  // The preview is already locked and cleared at this point, so a missing scene or play address
  // leaves an empty, locked preview and starts no media source.
  if (!scene || liveMetaInfo.playUrl.empty()) {
    blog(LOG_INFO, "external push: no %s, the scene shows nothing", scene ? "play address" : "current scene");
    return;
  }
  // The name is the type's display name, an underscore and the current time in seconds.
  const std::string name = std::string(obs_source_get_display_name(kMediaSourceId)) + "_" +
                           std::to_string(static_cast<unsigned long long>(std::time(nullptr)));
  // The auto-release drops the reference taken by obs_source_create when the function returns;
  // from then on the scene item added below keeps the source in the scene.
  OBSSourceAutoRelease source = obs_source_create(kMediaSourceId, name.c_str(), nullptr, nullptr);
  if (!source) {
    blog(LOG_WARNING, "external push: the media source could not be created");
    return;
  }
  // The callback is set before the settings below give the source its input address, so the
  // source's first report already reaches it.
  obs_source_set_av_frame_callback(source, &OBSBasic::FFmpegAvFrameCallback);
  // The scene is changed inside obs_scene_atomic_update. The lambda captures nothing and receives
  // the source through the param pointer.
  obs_scene_atomic_update(
      scene, [](void* param, obs_scene_t* target) { obs_scene_add(target, static_cast<obs_source_t*>(param)); },
      source.Get());
  CenterAlignFirstVisibleItem(source);
  OBSDataAutoRelease settings = obs_data_create();
  // is_local_file false makes the media source treat "input" as a network address rather than a
  // file path.
  obs_data_set_bool(settings, "audio_monitor", true);
  obs_data_set_bool(settings, "is_local_file", false);
  obs_data_set_string(settings, "input", liveMetaInfo.playUrl.c_str());
  UpdateSourceSettings(source, settings);
  // The preview's volume button now controls the new media source.
  OverlayUpdateSource(source);
  // The address stays out of the log: it may carry the live's credentials.
  blog(LOG_INFO, "external push: media source '%s' plays the live", name.c_str());
}

void OBSBasic::PrepareInternalPush() {
  SetPreviewAllowModify(false);
  ClearVisualSourceInCurrentScene();
  SwitchToCameraMode(LIVE_MODE_NONE);
  blog(LOG_INFO, "internal push: camera layout set up");
}

void OBSBasic::FFmpegAvFrameCallback(int kind, bool flag) {
  // Reports of other kinds are dropped here on the libobs thread, before any task is posted.
  if (kind != 1) return;
  // A libobs thread: the window is looked up on the UI thread, where it is
  // created and destroyed.
  hostlink::PostUiTask([kind, flag] {
    OBSApp* app = App();
    auto* main = app ? qobject_cast<OBSBasic*>(app->GetMainWindow()) : nullptr;
    // The window may have been closed between the post and the run, so both the lookup and the
    // destroying flag are checked before the call.
    if (!main || OBSBasic::IsDestorying()) return;
    main->ExternalPushStreamCallback(kind, flag);
  });
}

void OBSBasic::ExternalPushStreamCallback(int kind, bool flag) {
  if (kind != 1) return;
  // Every report stops both timers. They are started again only when another device pushes the
  // live, so each report restarts the full 5-s wait. When this computer pushes, both timers stay
  // stopped.
  StopMonitorExternalPush();
  StopMonitorRefresh();
  const bool otherDevice = !PushFromThisComputer();
  if (otherDevice) {
    StartMonitorExternalPush();
    StartMonitorRefresh();
  }
  if (flag) {
    // Only the first picture after a reset hides the hints; later pictures return here after
    // restarting the timers.
    if (externalStreamReceived) return;
    externalStreamReceived = true;
    blog(LOG_INFO, "external push: the stream arrives");
    for (int control : {kRefreshPicture, kRefreshLink, kPushPicture, kPushTip})
      SetOverlayControlVisible(control, false);
    return;
  }
  // A failure clears the flag so that the next picture hides the hints again. The refresh hint is
  // shown only for a push from another device.
  externalStreamReceived = false;
  if (otherDevice) {
    blog(LOG_INFO, "external push: the stream does not arrive");
    SetOverlayControlVisible(kRefreshPicture, true);
    SetOverlayControlVisible(kRefreshLink, true);
    SetOverlayControlVisible(kPushPicture, false);
    SetOverlayControlVisible(kPushTip, false);
  }
}

void OBSBasic::StartMonitorExternalPush() {
  // The timer is created once, on first use, and parented to the window, so Qt deletes it with the
  // window; the connection is made only at creation.
  if (!externalPushTimer) {
    externalPushTimer = new QTimer(this);
    connect(externalPushTimer.data(), &QTimer::timeout, this, &OBSBasic::DoCheckExternalPush);
  }
  // A running timer is left alone. ExternalPushStreamCallback stops both timers first, so a start
  // from there always begins a full period.
  if (!externalPushTimer->isActive()) externalPushTimer->start(PushMonitorInterval());
}

void OBSBasic::StartMonitorRefresh() {
  if (!refreshTimer) {
    refreshTimer = new QTimer(this);
    connect(refreshTimer.data(), &QTimer::timeout, this, &OBSBasic::DoCheckRefresh);
  }
  if (!refreshTimer->isActive()) refreshTimer->start(PushMonitorInterval());
}

void OBSBasic::StopMonitorExternalPush() {
  // Does nothing before the first Start call has created the timer.
  if (externalPushTimer && externalPushTimer->isActive()) externalPushTimer->stop();
}

void OBSBasic::StopMonitorRefresh() {
  if (refreshTimer && refreshTimer->isActive()) refreshTimer->stop();
}

bool OBSBasic::ExternalPushMonitorRunning() const { return externalPushTimer && externalPushTimer->isActive(); }

bool OBSBasic::RefreshMonitorRunning() const { return refreshTimer && refreshTimer->isActive(); }

// The timer repeats: while no report arrives, the media source is rebuilt every period.
void OBSBasic::DoCheckExternalPush() {
  blog(LOG_INFO, "external push: nothing arrived, the media source is built again");
  PrepareExternalPush();
}

void OBSBasic::DoCheckRefresh() {
  // A push from this computer never shows the refresh hint, although the timer keeps firing.
  if (PushFromThisComputer()) return;
  SetOverlayControlVisible(kRefreshPicture, true);
  SetOverlayControlVisible(kRefreshLink, true);
  SetOverlayControlVisible(kPushPicture, false);
  SetOverlayControlVisible(kPushTip, false);
}

// Walks the rows from last to first and removes at most one item: the first video item whose
// source name differs from keep's. With a null keep the kept name is "". The result tells the
// caller whether an item was removed.
bool OBSBasic::ClearVisualSourceExcept(OBSSource keep) {
  const char* keptName = keep ? obs_source_get_name(keep) : nullptr;
  const std::string kept = keptName ? keptName : "";
  for (int i = form->sources->count() - 1; i >= 0; --i) {
    OBSSceneItem item = SceneRowItem(form->sources->item(i));
    obs_source_t* source = item ? obs_sceneitem_get_source(item) : nullptr;
    if (!HasVideo(source)) continue;
    const char* name = obs_source_get_name(source);
    if (kept == (name ? name : "")) continue;
    // The scan stops after the first removal and reports true.
    obs_sceneitem_remove(item);
    return true;
  }
  return false;
}

// ---- Multi-scene mode and the tiles' pictures -----------------------------------

void OBSBasic::on_multi_scene_action() {
  ShowPreviewImageLabel(false);
  // The key is chosen from the state before the toggle: closing logs the close key, opening logs
  // the open key.
  ReqBILogKey(multiSceneMode ? "im_sorvi_close_multi_scene_action" : "im_sorvi_multi_scene_action");
  EnsureLiveSceneWidget();
  // The column is shown when the mode is being turned on and hidden when it is being turned off,
  // because the flag still holds the old state.
  form->sceneWidget->setVisible(!multiSceneMode);
  if (multiSceneMode) {
    // When the mode is turned off, the column marks the on-air scene's tile. The menu label always
    // names the action the next click will take.
    if (liveSceneWidget && streamedSceneSource)
      liveSceneWidget->ChangeToScene(SceneName2DisplayName(QString::fromUtf8(obs_source_get_name(streamedSceneSource))));
    if (multiSceneMenuLabel) multiSceneMenuLabel->setText(GetString("Sorvi.MoreAction.MultiScene"));
  } else {
    if (multiSceneMenuLabel) multiSceneMenuLabel->setText(GetString("Sorvi.MoreAction.CloseMultiScene"));
  }
  // The flag is flipped only after every branch above has read the old value.
  multiSceneMode = !multiSceneMode;
  blog(LOG_INFO, "multi-scene mode %s", multiSceneMode ? "on" : "off");
  QMetaObject::invokeMethod(this, "UpdateScenePreview");
  // The column changes the preview's size: the overlay follows it once the
  // layout has settled, while the window exists.
  task_pool::PostDelayedUITask(base::Closure([] {
                                 OBSApp* app = App();
                                 auto* main = app ? qobject_cast<OBSBasic*>(app->GetMainWindow()) : nullptr;
                                 if (main && !OBSBasic::IsDestorying()) main->AdjustPreviewControls();
                               }),
                               base::TimeDelta::FromMilliseconds(50));
}

void OBSBasic::UpdateScenePreview() {
  if (!liveSceneWidget || IsDestorying()) return;
  OBSScene scene = GetCurrentScene();
  if (!scene) return;
  // A timestamp is added for every run that gets past the scene check.
  scenePreviewRuns.push_back(std::chrono::steady_clock::now());
  const QString name = SceneName2DisplayName(QString::fromUtf8(obs_source_get_name(obs_scene_get_source(scene))));
  // If the preview has no screen yet, the primary screen is used for the grab.
  QScreen* screen = form->preview->screen() ? form->preview->screen() : QGuiApplication::primaryScreen();
  // Width and height of -1 grab the whole preview window into the current scene's tile.
  if (screen) liveSceneWidget->UpdateScenePreview(name, screen->grabWindow(form->preview->winId(), 0, 0, -1, -1));
  QPointer<OBSBasic> self(this);
  // The beautify check runs on a later pass of the UI loop; the QPointer skips it if the window is
  // gone by then.
  hostlink::PostUiTask([self] {
    if (!self || OBSBasic::IsDestorying()) return;
    self->OverlayEnableBeautify(self->HasSourceInCurrentScene("av_capture_input"));
  });
  // Editing the preview is allowed only with more than one video item: a scene holding only one
  // camera item stays locked.
  int videoItems = 0;
  for (int i = 0; i < form->sources->count(); ++i) {
    OBSSceneItem item = SceneRowItem(form->sources->item(i));
    if (item && HasVideo(obs_sceneitem_get_source(item))) ++videoItems;
  }
  SetPreviewAllowModify(videoItems > 1);
  UpdateCameraBtnStatus();
}

void OBSBasic::QueueScenePreviewUpdate() {
  if (IsDestorying()) return;
  // Queued, so the update runs after the current event; each call queues its own run.
  QMetaObject::invokeMethod(this, "UpdateScenePreview", Qt::QueuedConnection);
}

#else  // sorvi: no external push, no scene column.

// Without SORVI_LIVE_BUILD, every entry point below does nothing, reports -1 or false, and never
// starts a timer.
void OBSBasic::QueueScenePreviewUpdate() {}

int OBSBasic::OverlayControlState(int) const { return -1; }
void OBSBasic::SetOverlayControlVisible(int, bool) {}
void OBSBasic::OverlayUpdateSource(obs_source_t*) {}
void OBSBasic::OverlayEnableBeautify(bool) {}
void OBSBasic::PrepareExternalPush() {}
void OBSBasic::PrepareInternalPush() {}
void OBSBasic::FFmpegAvFrameCallback(int, bool) {}
void OBSBasic::ExternalPushStreamCallback(int, bool) {}
void OBSBasic::StartMonitorExternalPush() {}
void OBSBasic::StartMonitorRefresh() {}
void OBSBasic::StopMonitorExternalPush() {}
void OBSBasic::StopMonitorRefresh() {}
bool OBSBasic::ExternalPushMonitorRunning() const { return false; }
bool OBSBasic::RefreshMonitorRunning() const { return false; }
void OBSBasic::DoCheckExternalPush() {}
void OBSBasic::DoCheckRefresh() {}
bool OBSBasic::ClearVisualSourceExcept(OBSSource) { return false; }
void OBSBasic::on_multi_scene_action() {}
void OBSBasic::UpdateScenePreview() {}

#endif  // SORVI_LIVE_BUILD
