// The audio mixer of the main window: one mixer row per active audio source
// and one compact control per source in the floating hover mixer, the rows'
// context menu, and the test actions that drive them.
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QTimer>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <thread>

#include "FloatingWindows.h"
#include "HoverMixerWidget.h"
#include "MainWindowAudioHost.h"
#include "MuteCheckBox.h"
#include "OBSApp.h"
#include <memory>

#include "PerformanceManager.h"
#include "VolControl.h"
#include "VolControlCustom.h"
#include "base/bind.h"
#include "base/message_loop.h"
#include "hostlink/SorviQMReporter.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

Q_DECLARE_METATYPE(OBSScene);
Q_DECLARE_METATYPE(OBSSceneItem);
Q_DECLARE_METATYPE(OBSSource);
// The control a context-menu action belongs to: guarded, because the row can
// be deleted while the menu runs its own event loop.
Q_DECLARE_METATYPE(QPointer<QWidget>);

namespace {
OBSSource ControlSource(QWidget* control) {
  if (auto* row = qobject_cast<VolControl*>(control)) return row->GetSource();
  if (auto* compact = qobject_cast<VolControlCustom*>(control)) return compact->GetSource();
  return OBSSource();
}

bool HasAudio(obs_source_t* source) {
  return source && (obs_source_get_output_flags(source) & OBS_SOURCE_AUDIO) != 0;
}

// Hands a source from a libobs thread to the main window on the UI message
// loop, whose queue orders the hand-over (a queued Qt call copied the
// reference inside Qt, out of ThreadSanitizer's sight). Dropped when that
// window is gone by then. The task holds the source weakly: a task still
// queued when the window goes must not keep the source (and its audio
// thread) alive past libobs's shutdown.
void PostSourceToWindow(void* data, obs_source_t* source, void (OBSBasic::*slot)(OBSSource)) {
  auto* main = static_cast<OBSBasic*>(data);
  auto handed = std::make_shared<OBSWeakSourceAutoRelease>(obs_source_get_weak_source(source));
  auto call = [main, handed, slot] {
    if (OBSBasic::Get() != main || OBSBasic::IsDestorying()) return;
    OBSSourceAutoRelease strong = obs_weak_source_get_source(*handed);
    if (strong) (main->*slot)(OBSSource(strong.Get()));
  };
  if (base::MessageLoop* ui = base::GetUIMessageLoop())
    ui->PostTask(FROM_HERE, base::Closure(call));
  else
    QMetaObject::invokeMethod(main, call, Qt::QueuedConnection);
}
}  // namespace

// ---- libobs threads: forward only ------------------------------------------

void OBSBasic::SourceActivated(void* data, calldata_t* params) {
  auto* source = static_cast<obs_source_t*>(calldata_ptr(params, "source"));
  if (HasAudio(source)) PostSourceToWindow(data, source, &OBSBasic::ActivateAudioSource);
}

void OBSBasic::SourceDeactivated(void* data, calldata_t* params) {
  auto* source = static_cast<obs_source_t*>(calldata_ptr(params, "source"));
  if (HasAudio(source)) PostSourceToWindow(data, source, &OBSBasic::DeactivateAudioSource);
}

// ---- UI thread ---------------------------------------------------------------

void OBSBasic::InitHoverVolWidget() {
  if (hoverMixer) return;
  hoverMixer = std::make_unique<HoverMixerWidget>();
  hoverMixer->SetMainWindow(this);
  hoverMixer->hide();
}

void OBSBasic::InstallMixerTrack() {
  qRegisterMetaType<OBSSource>("OBSSource");
  qRegisterMetaType<QPointer<QWidget>>("QPointer<QWidget>");
  audioHost = std::make_unique<MainWindowAudioHost>(this);
  InitHoverVolWidget();

  struct ManagerRates : PerformanceCheck::FrameRateSource {
    void ProcessFrameRate() override { PerformanceManager::Instance()->ProcessFrameRate(); }
    double GetTotalFrameRate() const override { return PerformanceManager::Instance()->GetTotalFrameRate(); }
    double GetLagFrameRate() const override { return PerformanceManager::Instance()->GetLagFrameRate(); }
    double GetDropFrameRate() const override { return PerformanceManager::Instance()->GetDropFrameRate(); }
    double GetSkipFrameRate() const override { return PerformanceManager::Instance()->GetSkipFrameRate(); }
    double GetDrawnFrameRate() const override { return PerformanceManager::Instance()->GetDrawnFrameRate(); }
  };
  performanceRates = std::make_unique<ManagerRates>();
  PerformanceCheck::Sinks sinks;
  sinks.nowNs = [] { return os_gettime_ns(); };
  sinks.showToast = [this](const char* key) { ShowToast(GetString(key)); };
  sinks.reportStuck = [](bool stuck, int lag, int skip, int drop) {
    SorviQMReporter::Instance()->CommitPushStreamStuck(stuck, lag, skip, drop);
  };
  performanceCheck = std::make_unique<PerformanceCheck>(performanceRates.get(), std::move(sinks));
  if (performanceTimer) connect(performanceTimer.data(), &QTimer::timeout, this, &OBSBasic::DoCheckPerformance);
  QPointer<OBSBasic> self(this);
  FloatingWindowsHooks floatingHooks;
  floatingHooks.liveActive = [self] { return self && (self->StreamingActive() || self->LinkMicActive()); };
  floatingHooks.shareGuideVisible = [self] { return self && self->IsShareScreenModeGuideVisiable(); };
  floatingHooks.hideNoMicHint = [self] {
    if (self) self->HideNoMicHintTips();
  };
  SetFloatingWindowsHooks(std::move(floatingHooks));
}

void OBSBasic::ActivateAudioSource(OBSSource source) {
  auto* row = new VolControl(source, true);
  connect(row, &VolControl::ConfigClicked, this, &OBSBasic::VolControlContextMenu);
  volumeRows.push_back(row);
  // Rows stack from the top: each goes just above the area's closing spacer.
  auto* layout = static_cast<QBoxLayout*>(form->volumeWidgets->layout());
  int at = layout->count();
  for (int i = layout->count() - 1; i >= 0; i--)
    if (layout->itemAt(i)->spacerItem()) at = i;
  layout->insertWidget(at, row);
  AddAudioSourceToCustomVolControl(source);
}

void OBSBasic::AddAudioSourceToCustomVolControl(OBSSource source) {
  if (compactVolumeControls.count(source)) {
    UpdateAudioStatus();
    return;
  }
  const std::wstring prefix = QString::fromStdString(GetCurrentSceneName()).toStdWString();
  auto* control = new VolControlCustom(source, prefix);
  connect(control, &VolControlCustom::ConfigClicked, this, &OBSBasic::VolControlContextMenu);
  compactVolumeControls.emplace(source, control);
  if (hoverMixer)
    hoverMixer->AddWidget2Layout(control);
  UpdateAudioStatus();
}

void OBSBasic::DeactivateAudioSource(OBSSource source) {
  for (auto it = volumeRows.begin(); it != volumeRows.end(); ++it) {
    if ((*it)->GetSource() != source) continue;
    delete *it;
    volumeRows.erase(it);
    break;
  }
  auto compact = compactVolumeControls.find(source);
  if (compact != compactVolumeControls.end()) {
    delete compact->second;
    compactVolumeControls.erase(compact);
  }
  UpdateAudioStatus();
}

void OBSBasic::ClearVolumeControls() {
  for (VolControl* row : volumeRows) delete row;
  volumeRows.clear();
  ClearCustomVolumeControls();
}

void OBSBasic::ClearCustomVolumeControls() {
  for (auto& entry : compactVolumeControls) delete entry.second;
  compactVolumeControls.clear();
}

void OBSBasic::UpdateCustomVolCtrlSources(OBSScene scene) {
  ClearCustomVolumeControls();
  if (!scene) return;
  std::vector<OBSSource> sources;
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        obs_source_t* source = obs_sceneitem_get_source(item);
        if (HasAudio(source)) static_cast<std::vector<OBSSource>*>(param)->emplace_back(source);
        return true;
      },
      &sources);
  // The controls are created outside the scene's lock: their faders and
  // meters take locks of their own.
  for (const OBSSource& source : sources) AddAudioSourceToCustomVolControl(source);
}

void OBSBasic::RenameVolumeControls(const QString& newName, const QString& prevName) {
  for (VolControl* row : volumeRows)
    if (row->GetName() == prevName) row->SetName(newName);
  // A compact control shows its name without the scene prefix: it is matched
  // by its source's (already renamed) name as well.
  for (auto& entry : compactVolumeControls) {
    const char* current = obs_source_get_name(entry.first);
    if (entry.second->GetName() == prevName || (current && QString::fromUtf8(current) == newName))
      entry.second->SetName(newName);
  }
}

std::string OBSBasic::GetCurrentSceneName() const {
  OBSScene scene = GetCurrentScene();
  if (!scene) return std::string();
  const char* name = obs_source_get_name(obs_scene_get_source(scene));
  return name ? name : "";
}

// ---- Context menu -------------------------------------------------------------

void OBSBasic::VolControlContextMenu() {
  auto* control = qobject_cast<QWidget*>(sender());
  if (control) ShowVolControlMenu(control);
}

void OBSBasic::ShowVolControlMenu(QWidget* control) {
  // The menu runs its own event loop: queued deactivations may delete the
  // row meanwhile, so the actions carry a guarded pointer, never a raw one.
  QAction filters(GetString("Filters"), this);
  QAction properties(GetString("Properties"), this);
  connect(&filters, &QAction::triggered, this, &OBSBasic::GetAudioSourceFilters, Qt::DirectConnection);
  connect(&properties, &QAction::triggered, this, &OBSBasic::GetAudioSourceProperties, Qt::DirectConnection);
  const QVariant guarded = QVariant::fromValue(QPointer<QWidget>(control));
  filters.setProperty("volControl", guarded);
  properties.setProperty("volControl", guarded);

  QMenu menu(this);
  menu.setObjectName("volControlMenu");
  menu.addAction(&filters);
  menu.addAction(&properties);
  volControlMenu = &menu;
  menu.exec(QCursor::pos());
}

namespace {
OBSSource ActionSource(QObject* action, const char* what) {
  const QPointer<QWidget> control = action ? action->property("volControl").value<QPointer<QWidget>>() : nullptr;
  if (!control) {
    blog(LOG_INFO, "mixer: %s: the control is gone", what);
    return OBSSource();
  }
  return ControlSource(control);
}
}  // namespace

void OBSBasic::GetAudioSourceFilters() {
  OBSSource source = ActionSource(sender(), "filters");
  if (!source) return;
  blog(LOG_INFO, "mixer: filters window for '%s'", obs_source_get_name(source));
  CreateFiltersWindow(source);
}

void OBSBasic::GetAudioSourceProperties() {
  OBSSource source = ActionSource(sender(), "properties");
  if (!source) return;
  blog(LOG_INFO, "mixer: properties window for '%s'", obs_source_get_name(source));
  CreatePropertiesWindow(source, false);
}

