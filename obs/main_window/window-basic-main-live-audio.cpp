// The microphone status of the live layout: which microphone is live, its
// level on the volume button's bar, the system's default input, and the two
// microphone tips. UI thread only: levels arrive through queued invocations
// and the 3-second check re-posts to the UI loop.
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include <chrono>
#include <cstring>

#include "HoverTipsWidget.h"
#include "obs/base/switches.h"
#include "platform.h"
#include "ui_OBSBasic.h"
#include "HoverBarWidget.h"
#include "window-basic-main.h"

Q_DECLARE_METATYPE(OBSSceneItem);

namespace {

constexpr const char* kMicrophone = "coreaudio_input_capture";
constexpr const char* kSystemSound = "coreaudio_output_capture";
constexpr const char* kMedia = "ffmpeg_source";
constexpr int64_t kSilentAfterMs = 1999;

int64_t TickCountMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The source of a source-list row; null when the row holds none.
obs_source_t* RowSource(QListWidget* list, int row) {
  OBSSceneItem item = list->item(row)->data(Qt::UserRole).value<OBSSceneItem>();
  return item ? obs_sceneitem_get_source(item) : nullptr;
}

bool HasId(obs_source_t* source, const char* id) { return source && strcmp(obs_source_get_id(source), id) == 0; }

// Loopback devices carry the system's sound, not a voice.
bool IsLoopbackDevice(const std::string& name) {
  QString lower = QString::fromStdString(name).toLower();
  for (const char* marker : {"soundflower", "wavtap", "soundsiphon", "apowersoft"})
    if (lower.contains(marker)) return true;
  return false;
}

}  // namespace

bool OBSBasic::HasInputAudioActive() const {
  for (int i = form->sources->count() - 1; i >= 0; --i) {
    obs_source_t* source = RowSource(form->sources, i);
    if (HasId(source, kMicrophone) && !obs_source_muted(source)) return true;
  }
  return false;
}

bool OBSBasic::HasInputAudioActiveEx() const {
  for (int i = form->sources->count() - 1; i >= 0; --i) {
    obs_source_t* source = RowSource(form->sources, i);
    if (!HasId(source, kMicrophone) || obs_source_muted(source)) continue;
    auto it = audioActivity.find(obs_source_get_name(source));
    if (it != audioActivity.end() && it->second.active && it->second.level > 0) return true;
  }
  return false;
}

bool OBSBasic::SetInputAudioActive(bool active) {
  bool found = false;
  for (int i = form->sources->count() - 1; i >= 0; --i) {
    obs_source_t* source = RowSource(form->sources, i);
    if (!HasId(source, kMicrophone)) continue;
    if (active) {
      obs_source_set_muted(source, false);
      return true;
    }
    obs_source_set_muted(source, true);
    found = true;
  }
  return found;
}

int OBSBasic::GetInputAudioCount() const {
  int count = 0;
  for (int i = 0; i < form->sources->count(); ++i)
    if (HasId(RowSource(form->sources, i), kMicrophone)) ++count;
  return count;
}

void OBSBasic::UpdateAudioStatus() {
  bool audible = false;
  for (int i = form->sources->count() - 1; i >= 0 && !audible; --i) {
    obs_source_t* source = RowSource(form->sources, i);
    if (!source || obs_source_muted(source)) continue;
    audible = HasId(source, kSystemSound) || HasId(source, kMicrophone) || HasId(source, kMedia);
  }
  std::string mic;
  const std::string prefix = GetCurrentSceneName() + ": ";
  for (int i = form->sources->count() - 1; i >= 0; --i) {
    obs_source_t* source = RowSource(form->sources, i);
    if (!HasId(source, kMicrophone) || obs_source_muted(source)) continue;
    const std::string name = obs_source_get_name(source);
    if (IsLoopbackDevice(name)) continue;
    mic = name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name;
    break;
  }
  // The live microphone becomes the system's default input at every change.
  if (!mic.empty()) SetCurrentInputAudio(mic);
  audioHeard = audible;
  if (micLevelBar) micLevelBar->setVisible(audible);

  QString style =
      "QPushButton#volCtrlBtn{\n  border-image: url(%1);\n  background-color: transparent;\n  padding-top:35px;  "
      "color:%2;\n}\nQPushButton#volCtrlBtn:hover{\n  border-image: url(%3);\n  background-color: transparent;\n  "
      "color:#3296fa;\n}\n";
  if (audible)
    style = style.arg(":/res/images/audio_enable.png", "#7D8082", ":/res/images/audio_enable_hover.png");
  else
    style = style.arg(":/res/images/audio_disable.png", "#f25643", ":/res/images/audio_disable_hover.png");
  form->volCtrlBtn->setStyleSheet(style);
  if (hoverBar) hoverBar->UpdateAudio();
}

void OBSBasic::AudioVolumeCallback(const std::string& sourceName, int level) {
  if (level != 0) {
    AudioActivity& activity = audioActivity[sourceName];
    activity.active = true;
    activity.lastActiveTick = TickCountMs();
    activity.level = level;
    if (micSourceName.empty()) micSourceName = sourceName;
    if (sourceName == micSourceName && micLevelBar) {
      micLevelBar->setValue(level);
      micLevelBar->repaint();
      if (hoverBar) hoverBar->UpdateProgressBar(level);
      if (hoverMessages) hoverMessages->OnVolumeChange(level);
    }
  } else if (sourceName == micSourceName && micLevelBar) {
    micLevelBar->setValue(0);
    micLevelBar->repaint();
    // Silence lets the callee avatar's volume bars fall too.
    if (hoverMessages) hoverMessages->OnVolumeChange(0);
  }
}

void OBSBasic::AudioCheckerTimeout() {
  const int64_t now = TickCountMs();
  for (auto& [name, activity] : audioActivity) {
    if (now - activity.lastActiveTick <= kSilentAfterMs) continue;
    activity.active = false;
    if (name == micSourceName) micSourceName.clear();
  }
}

// ---- Microphone tips --------------------------------------------------------

namespace {

// The tip made on first use; it goes with the window.
HoverTipsWidget* EnsureTips(QPointer<QWidget>& slot, HoverTipsType type, QWidget* window) {
  if (!slot) {
    auto* tips = new HoverTipsWidget(nullptr);
    tips->SetStype(type);
    tips->SetOBSBasic(window);
    SetAlwaysOnTop(tips, true);
    QObject::connect(window, &QObject::destroyed, tips, &QObject::deleteLater);
    slot = tips;
  }
  return static_cast<HoverTipsWidget*>(slot.data());
}

// Above the volume button, a little left of its centre.
void ShowTipsOverButton(HoverTipsWidget* tips, QWidget* button) {
  const QPoint global = button->mapToGlobal(QPoint(0, 0));
  const int x = global.x() + button->width() / 2 - (2 * tips->width()) / 3 - 40;
  const int y = global.y() - tips->height() - 3;
  tips->ShowAt(x, y);
  tips->raise();
}

// The microphone button the tips point at: the source bar's volume button;
// the live-only window hides that bar, and there its status strip's
// microphone button is the one a user sees.
QWidget* MicrophoneButton(Ui_OBSBasic* form) {
#ifdef SORVI_LIVE_BUILD
  if (!form->volCtrlBtn->isVisible() && form->voice_btn->isVisible()) return form->voice_btn;
#endif
  return form->volCtrlBtn;
}

}  // namespace

void OBSBasic::ShowMultiMicTips() {
  if (HasSwitch(switches::kAsFans)) return;
  ShowTipsOverButton(EnsureTips(multiMicTips, 1, this), MicrophoneButton(form.get()));
}

void OBSBasic::ShowNoMicHintTipsInMain() {
  if (HasSwitch(switches::kAsFans)) return;
  HoverTipsWidget* tips = EnsureTips(noMicTips, 3, this);
  blog(LOG_WARNING, "no mic hint as anchor in main");
  if (!isVisible() || isMinimized()) return;
  ShowTipsOverButton(tips, MicrophoneButton(form.get()));
}

bool OBSBasic::IsMultiMicTipsVisible() const { return multiMicTips && multiMicTips->isVisible(); }

bool OBSBasic::IsNoMicTipsVisibleinMain() const { return noMicTips && noMicTips->isVisible(); }
