#include "window-basic-main.h"

#include <QAction>
#include <QDataStream>
#include <QFile>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QProgressBar>
#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QToolBar>
#include <QWindow>

#include "HostLinkMainWindowAdapter.h"
#include "LinkMicMainWindowAdapter.h"
#include "IconFontHelper.h"
#include "MainWindowResources.h"
#include "QtWrappers.h"
#include "OBSApp.h"
#include "OBSBasicStatusBar.h"
#include "OBSEventFilter.h"
#include "paths.h"
#include "platform.h"
#include "hostlink/IPCClientManager.h"
#include "hostlink/LivePushConfigMgr.h"
#include "hostlink/SorviQMReporter.h"
#include "hostlink/TCPClientManager.h"
#include "obs/base/switches.h"
#include "HoverToastWidget.h"
#include "ui_OBSBasic.h"
#include "window-basic-main-outputs.h"

// Declaring the metatypes lets these types travel in `QVariant`s and queued signals; the
// constructor also registers them by name and adds stream operators.
Q_DECLARE_METATYPE(OBSScene);
Q_DECLARE_METATYPE(OBSSceneItem);
Q_DECLARE_METATYPE(OBSSource);
Q_DECLARE_METATYPE(std::vector<std::shared_ptr<OBSSignal>>);

bool OBSBasic::s_bDestorying = false;

namespace {
// The single window `Get()` returns. The constructor sets it and `ForgetInstance` clears it.
OBSBasic* g_mainWindow = nullptr;

}  // namespace

OBSBasic* OBSBasic::Get() { return g_mainWindow; }
void OBSBasic::ForgetInstance(OBSBasic* window) {
  // The pointer is cleared only when it still names the window being forgotten, so a window torn
  // down late cannot null the pointer to a newer one.
  if (g_mainWindow == window) g_mainWindow = nullptr;
}

OBSBasic::OBSBasic(QWidget* parent) : OBSMainWindow(parent), form(new Ui_OBSBasic) {
  // Set first, so anything in the rest of the construction that calls `Get()` finds this window.
  g_mainWindow = this;
  guestRole = switches::HasSwitch(switches::kAsFans);
  IconFontHelper::instance();
  EnsureMainWindowResources();
  form->setupUi(this);
  SetWidgetsHost(this);
  SetSourceDialogsMainWindow(this);
  InstallPreviewHost();

  InitLivePushConfig();
  InitSorviUI();

  deliverPool = new base::SequencedWorkerPool(1, "task_pool_deliver");
  copyActionsDynamicProperties();

  config_t* global = App()->GlobalConfig();
  int cx = static_cast<int>(config_get_int(global, "BasicWindow", "cx"));
  // A stored width of 0 (the key was never saved) keeps the form's default geometry; otherwise all
  // four saved values are applied together.
  if (cx) {
    int cy = static_cast<int>(config_get_int(global, "BasicWindow", "cy"));
    int posx = static_cast<int>(config_get_int(global, "BasicWindow", "posx"));
    int posy = static_cast<int>(config_get_int(global, "BasicWindow", "posy"));
    setGeometry(posx, posy, cx, cy);
  }

  char styleSheetPath[512];
  if (GetProfilePath(styleSheetPath, sizeof(styleSheetPath), "stylesheet.qss") > 0 &&
      QFile::exists(QString::fromUtf8(styleSheetPath)))
    App()->setStyleSheet(QString("file:///") + QString::fromUtf8(styleSheetPath));

  qRegisterMetaType<OBSScene>("OBSScene");
  qRegisterMetaType<OBSSceneItem>("OBSSceneItem");
  qRegisterMetaType<OBSSource>("OBSSource");
  qRegisterMetaType<obs_hotkey_id>("obs_hotkey_id");
  qRegisterMetaType<std::vector<std::shared_ptr<OBSSignal>>>("std::vector<std::shared_ptr<OBSSignal>>");
  qRegisterMetaTypeStreamOperators<std::vector<std::shared_ptr<OBSSignal>>>("std::vector<std::shared_ptr<OBSSignal>>");
  qRegisterMetaTypeStreamOperators<OBSScene>("OBSScene");
  qRegisterMetaTypeStreamOperators<OBSSceneItem>("OBSSceneItem");

  form->scenes->setAttribute(Qt::WA_MacShowFocusRect, false);
  form->sources->setAttribute(Qt::WA_MacShowFocusRect, false);

  // Fits the preview to the canvas base size. It does nothing while libobs has no video info.
  auto displayResize = [this]() {
    struct obs_video_info ovi;
    if (obs_get_video_info(&ovi)) ResizePreview(ovi.base_width, ovi.base_height);
  };
  connect(form->preview, &OBSQTDisplay::DisplayResized, this, displayResize);
  // The native window exists from the first show on (ConnectScreenChanged).
  if (QWindow* native = windowHandle()) connect(native, &QWindow::screenChanged, this, displayResize);

  // The window owns its filters: they go with it.
  QObject* windowFilter = CreateFilterEvent();
  windowEventFilter = windowFilter;
  // Each filter is parented to the window, so it is deleted with it. Qt runs the filter installed
  // last first, so the window filter sees each event before the shortcut filter.
  for (QObject* filter : std::initializer_list<QObject*>{::CreateShortcutFilter(), windowFilter}) {
    filter->setParent(this);
    installEventFilter(filter);
  }
#ifdef SORVI_LIVE_BUILD
  // The preview takes the clicks that fall through the overlay.
  form->preview->installEventFilter(windowFilter);
  form->previewWidget->installEventFilter(windowFilter);
#endif

#ifdef SORVI_LIVE_BUILD
  blog(LOG_INFO, "%s", ("Sorvi-live " + App()->GetVersionString()).c_str());
#else
  blog(LOG_INFO, "%s", ("Sorvi " + App()->GetVersionString()).c_str());
#endif
  blog(LOG_INFO, "---------------------------------");

  UpdateTitleBar();

  processCpuUsage = os_cpu_usage_info_start();
  systemCpuUsage = os_sys_cpu_usage_info_start();

  // Refreshes the status bar's CPU figure every 3 s. The timer is parented to the window and stops
  // with it.
  cpuTimer = new QTimer(this);
  connect(cpuTimer.data(), &QTimer::timeout, basicStatusBar, &OBSBasicStatusBar::UpdateCPUUsage);
  cpuTimer->start(3000);

  QList<QKeySequence> removeKeys;
  // Backspace plus the platform's Delete bindings remove the selected source or scene.
  removeKeys << QKeySequence(Qt::Key_Backspace) << QKeySequence::keyBindings(QKeySequence::Delete);
  form->actionRemoveSource->setShortcuts(removeKeys);
  form->actionRemoveScene->setShortcuts(removeKeys);
  // With these roles Qt can move Settings and Exit into the application menu on macOS.
  form->action_Settings->setMenuRole(QAction::PreferencesRole);
  form->actionE_xit->setMenuRole(QAction::QuitRole);

  // One action per arrow key, limited to the preview by `WidgetShortcut`, so the arrows act only
  // while the preview has focus.
  for (auto key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right}) {
    auto* nudge = new QAction(form->preview);
    nudge->setShortcut(QKeySequence(key));
    nudge->setShortcutContext(Qt::WidgetShortcut);
    form->preview->addAction(nudge);
  }

  InitHoverVolWidget();
  setFocusPolicy(Qt::StrongFocus);

  performanceTimer = new QTimer(this);
  InstallMixerTrack();
}

void OBSBasic::UpdateTitleBar() { setWindowTitle(QString::fromUtf8(App()->GetString("Sorvi.NotifyTitle"))); }

QObject* OBSBasic::CreateFilterEvent() {
  // The filter always returns false, so every event still reaches its target. Outside the live
  // build, only events sent to the window itself are looked at.
  return new OBSEventFilter([this](QObject* obj, QEvent* event) {
#ifdef SORVI_LIVE_BUILD
    // Clicks on the preview (under the click-through overlay) go back to the
    // overlay; the overlay follows the window's showing and minimising.
    if (obj != this) {
      if (obj == form->preview || obj == form->previewWidget) {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
            type == QEvent::MouseButtonDblClick)
          ForwardOverlayMouse(event);
      }
      return false;
    }
    ForwardOverlayMouse(event);
#else
    if (obj != this) return false;
#endif
    // On a window state change, a visible remote window is closed if the window is now minimised.
    // On Show, the screen-change hook is connected and the remote window is readjusted.
    if (event->type() == QEvent::WindowStateChange) {
      // The remote-guest window stays on top of everything: it goes with the
      // minimised window and comes back when the window is shown again.
      if (isMinimized() && remoteWindow && remoteWindow->isVisible()) remoteWindow->CloseLinkliveWnd();
    } else if (event->type() == QEvent::Show) {
      ConnectScreenChanged();
      AdjustRemoteWindow(isMinimized());
    }
    return false;
  });
}

void OBSBasic::copyActionsDynamicProperties() {
  // Buttons made for toolbar actions do not inherit the actions' dynamic properties, so each
  // property is copied onto the button, which is where stylesheets can match it.
  for (QToolBar* bar : {form->scenesToolbar, form->sourcesToolbar}) {
    for (QAction* action : bar->actions()) {
      QWidget* button = bar->widgetForAction(action);
      if (!button) continue;
      for (const QByteArray& name : action->dynamicPropertyNames())
        button->setProperty(name.constData(), action->property(name.constData()));
    }
  }
}

// Returns the length written, -1 when there is no profile, null arguments or truncation, or
// `GetConfigPath`'s non-positive result. For example, root "/cfg/brisko/basic/profiles", profile
// "P" and file "x.json" give "/cfg/brisko/basic/profiles/P/x.json".
int OBSBasic::GetProfilePath(char* path, size_t size, const char* file) const {
  char profilesPath[512];
  const char* profile = config_get_string(App()->GlobalConfig(), "Basic", "ProfileDir");
  if (!profile) return -1;
  if (!path || !file) return -1;
  int ret = GetConfigPath(profilesPath, sizeof(profilesPath), "brisko/basic/profiles");
  if (ret <= 0) return ret;
  if (!*file) file = "";
  ret = snprintf(path, size, "%s/%s/%s", profilesPath, profile, file);
  if (ret < 0 || static_cast<size_t>(ret) >= size) return -1;
  // With an empty file name, snprintf leaves "…/P/". The trailing slash is cut and the returned
  // length drops by one, so the result names the profile folder itself.
  if (!*file && ret > 0 && path[ret - 1] == '/') path[--ret] = 0;
  return ret;
}

// The string form returns empty for no profile, a null file or an empty config root. Unlike
// `GetProfilePath`, it keeps a trailing "/" for an empty file name.
std::string OBSBasic::ProfileFilePath(const char* file) const {
  const char* profile = config_get_string(App()->GlobalConfig(), "Basic", "ProfileDir");
  if (!profile || !file) return std::string();
  const std::string profiles = GetConfigPathString("brisko/basic/profiles");
  if (profiles.empty()) return std::string();
  return profiles + "/" + profile + "/" + file;
}

// ---- Hosts of the shared widgets ------------------------------------------

QString OBSBasic::GetString(const char* key) const { return QString::fromUtf8(App()->GetString(key)); }
QObject* OBSBasic::CreateShortcutFilter() const { return ::CreateShortcutFilter(); }
std::optional<int> OBSBasic::MainWindowSampleRate() const {
  // There is no sample rate until a profile config is in use.
  if (!profileConfig) return std::nullopt;
  return static_cast<int>(config_get_uint(profileConfig, "Audio", "SampleRate"));
}
bool OBSBasic::HasSwitch(const char* name) const { return switches::HasSwitch(name); }
void OBSBasic::HoldSleepInhibition() {
  if (OBSApp* app = App()) app->HoldSleepInhibition();
}
void OBSBasic::ReleaseSleepInhibition() {
  if (OBSApp* app = App()) app->ReleaseSleepInhibition();
}

bool OBSBasic::OutputsActive() const { return outputHandler && outputHandler->Active(); }
obs_output_t* OBSBasic::HandlerStreamOutput() const {
  return outputHandler ? outputHandler->streamOutput.Get() : nullptr;
}
// Returns 0.0 when process CPU tracking never started.
double OBSBasic::CpuUsage() const { return processCpuUsage ? os_cpu_usage_info_query(processCpuUsage) : 0.0; }
void OBSBasic::DoFrameDropQmReport(double percentage) {
  SorviQMReporter::Instance()->CommitFrameDrop(liveMetaInfo.cid, liveMetaInfo.liveUuid, percentage);
}
bool OBSBasic::HasVisibleVideoSource() const {
  OBSScene scene = GetCurrentScene();
  if (!scene) return false;
  bool found = false;
  // Stops at the first item whose source id is neither of the two coreaudio capture ids (returning
  // false ends libobs's enumeration). Items are judged by source type only, and items without a
  // source or id are skipped.
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        // An item whose source is gone (or has no id) shows nothing.
        obs_source_t* source = obs_sceneitem_get_source(item);
        const char* id = source ? obs_source_get_id(source) : nullptr;
        if (!id) return true;
        if (strcmp(id, "coreaudio_input_capture") != 0 && strcmp(id, "coreaudio_output_capture") != 0) {
          *static_cast<bool*>(param) = true;
          return false;
        }
        return true;
      },
      &found);
  return found;
}
void OBSBasic::UpdateStreamingTime(int) {}
// One shared toast without a parent: in the screen mode 50 px from the top of
// the screen, otherwise 25 px below the window's top edge, centred on it.
void OBSBasic::ShowToast(const QString& text) {
  blog(LOG_INFO, "toast: %s", text.toUtf8().constData());
  // The toast is created on first use and kept. The `QPointer` goes null if it is ever deleted,
  // and then the next call creates a new one.
  if (!toastWidget) toastWidget = new HoverToastWidget();
  toastWidget->SetText(text);
  if (currentLiveMode == LIVE_MODE_SCREEN) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    toastWidget->ShowAt((screen.width() - toastWidget->width()) / 2, 50, true);
    return;
  }
  const QRect frame = geometry();
  // For example, a window at x 100 and 800 px wide with a 200 px toast gives x = 100 + 300 = 400.
  toastWidget->ShowAt(frame.x() + (frame.width() - toastWidget->width()) / 2, frame.y() + 25, true);
}
void OBSBasic::ZpUploadLog(const UploadLogItem&) {}

// ---- Live session interface ------------------------------------------------

void OBSBasic::InitLivePushConfig() {
  sorvi_sdk::LivePushConfigMgr::Instance()->Init(switches::GetSwitchValue(switches::kLivePushParam));
}

void OBSBasic::SetLowDelayConfig(bool lowDelay) {
  // Without an output handler the choice is dropped.
  if (outputHandler) outputHandler->UseLowDelayConfig(lowDelay);
}

QString OBSBasic::SceneName2DisplayName(const QString& sceneName) const {
  auto it = sceneTabTexts.find(sceneName);
  // Unknown scene names map to an empty string.
  return it == sceneTabTexts.end() ? QString() : it->second;
}

void OBSBasic::SaveStreamingRate(int kbps) {
  // Without an output handler nothing is written.
  if (!outputHandler) return;
  OBSDataAutoRelease settings = obs_data_create();
  // The saved encoder settings are loaded first so that other keys keep their values; only bitrate
  // and cbr are overwritten.
  LoadProfileJson("streamEncoder.json", *reinterpret_cast<OBSData*>(&settings));
  obs_data_set_int(settings, "bitrate", kbps);
  obs_data_set_bool(settings, "cbr", true);
  char path[512];
  // The libobs safe save writes through a "tmp" file and keeps a "bak" copy. Nothing is written
  // when the path cannot be built.
  if (GetProfilePath(path, sizeof(path), "streamEncoder.json") > 0)
    obs_data_save_json_safe(settings, path, "tmp", "bak");
}

// Runs on the graphics thread and sizes the backdrop to the canvas base resolution; nothing is
// drawn before video is set up.
void OBSBasic::DrawPreviewBackground() {
  struct obs_video_info ovi;
  if (obs_get_video_info(&ovi)) DrawBackdrop(float(ovi.base_width), float(ovi.base_height));
}
