/*
 * Shows a non-modal window with one OBSAdvAudioCtrl row per active audio source. The constructor
 * links the global activate and deactivate signals, builds a header row inside a scroll area, then
 * enumerates the sources already running. Later activations and deactivations reach SourceAdded
 * and SourceRemoved on the UI thread through posted calls. The rows live in controls, which owns
 * them, and closing the window deletes it, freeing the rows and saving the project.
 */
#include "OBSBasicAdvAudio.h"

#include "AudioWidgetsHost.h"
#include "OBSAdvAudioCtrl.h"
#include "ObsMetaTypes.h"
#include "WidgetsHost.h"
#include "base/happens_before.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

OBSBasicAdvAudio::OBSBasicAdvAudio(QWidget* parent) : QDialog(parent) {
  RegisterObsMetaTypes();

  sourceAddedSignal.Connect(obs_get_signal_handler(), "source_activate", OBSSourceAdded, this);
  sourceRemovedSignal.Connect(obs_get_signal_handler(), "source_deactivate", OBSSourceRemoved,
                              this);

  mainLayout = new QGridLayout;
  mainLayout->setContentsMargins(0, 0, 0, 0);
  // The column order matches the cells OBSAdvAudioCtrl fills, 0 to 5.
  const char* headers[] = {"Basic.AdvAudio.Name",       "Basic.AdvAudio.Volume",
                           "Basic.AdvAudio.Mono",       "Basic.AdvAudio.Panning",
                           "Basic.AdvAudio.SyncOffset", "Basic.AdvAudio.AudioTracks"};
  for (int column = 0; column < 6; ++column) {
    auto* label = new QLabel(WidgetsText(headers[column]));
    label->setAlignment(Qt::AlignHCenter);
    mainLayout->addWidget(label, 0, column);
  }

  controlArea = new QWidget;
  controlArea->setLayout(mainLayout);
  controlArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

  auto* vlayout = new QVBoxLayout;
  vlayout->addWidget(controlArea);
  auto* widget = new QWidget;
  widget->setLayout(vlayout);
  widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

  auto* scrollArea = new QScrollArea;
  scrollArea->setWidget(widget);
  scrollArea->setWidgetResizable(true);

  auto* dialogLayout = new QVBoxLayout;
  dialogLayout->setContentsMargins(11, 11, 11, 11);
  dialogLayout->addWidget(scrollArea);
  setLayout(dialogLayout);

  InstallShortcutFilter(this);

  // The signals are already linked, so a source activating during the enumeration gets its row
  // either here or from the posted call, and HasRow drops the second.
  obs_enum_sources(EnumSources, this);

  resize(1000, 340);
  setWindowTitle(WidgetsText("Basic.AdvAudio"));
  setSizeGripEnabled(true);
  setWindowModality(Qt::NonModal);
  // Closing destroys the window, which runs the destructor below.
  setAttribute(Qt::WA_DeleteOnClose, true);
}

OBSBasicAdvAudio::~OBSBasicAdvAudio() {
  // No more rows may arrive while the window goes.
  sourceAddedSignal.Disconnect();
  sourceRemovedSignal.Disconnect();
  for (OBSAdvAudioCtrl* control : controls)
    delete control;
  // The project is saved only when a host is present.
  if (IAudioWidgetsHost* host = AudioWidgetsHost())
    host->SaveProject();
}

// Always returns true to keep enumerating; only active sources with audio output get a row.
bool OBSBasicAdvAudio::EnumSources(void* param, obs_source_t* source) {
  auto* window = static_cast<OBSBasicAdvAudio*>(param);
  const uint32_t flags = obs_source_get_output_flags(source);
  if ((flags & OBS_SOURCE_AUDIO) != 0 && obs_source_active(source))
    window->SourceAdded(OBSSource(source));
  return true;
}

// The source reference crosses to the UI thread in Qt's posted-event queue,
// hence the marks (base::HandedOver).
void OBSBasicAdvAudio::OBSSourceAdded(void* param, calldata_t* calldata) {
  auto* window = static_cast<OBSBasicAdvAudio*>(param);
  // OBSSource takes its own reference and the lambda copies it, so the source stays alive until
  // the posted call has run.
  OBSSource source(static_cast<obs_source_t*>(calldata_ptr(calldata, "source")));
  QMetaObject::invokeMethod(window, base::HandedOver([window, source] { window->SourceAdded(source); }));
}

void OBSBasicAdvAudio::OBSSourceRemoved(void* param, calldata_t* calldata) {
  auto* window = static_cast<OBSBasicAdvAudio*>(param);
  OBSSource source(static_cast<obs_source_t*>(calldata_ptr(calldata, "source")));
  QMetaObject::invokeMethod(window, base::HandedOver([window, source] { window->SourceRemoved(source); }));
}

bool OBSBasicAdvAudio::HasRow(obs_source_t* source) const {
  // Linear search by pointer; SourceAdded keeps at most one row per source.
  return std::any_of(controls.begin(), controls.end(),
                     [source](OBSAdvAudioCtrl* c) { return c->GetSource() == source; });
}

// Activation fires for every kind of source, so sources without audio output are dropped here.
void OBSBasicAdvAudio::SourceAdded(OBSSource source) {
  if ((obs_source_get_output_flags(source) & OBS_SOURCE_AUDIO) == 0)
    return;
  // An activation queued while the window enumerated the sources would
  // otherwise give the same source a second row.
  if (HasRow(source))
    return;
  controls.push_back(new OBSAdvAudioCtrl(mainLayout, source));
}

void OBSBasicAdvAudio::SourceRemoved(OBSSource source) {
  if ((obs_source_get_output_flags(source) & OBS_SOURCE_AUDIO) == 0)
    return;
  // Removes at most one row. The break is needed because erase invalidates the iterator, and
  // SourceAdded never gives one source a second row.
  for (auto it = controls.begin(); it != controls.end(); ++it) {
    if ((*it)->GetSource() == source) {
      delete *it;
      controls.erase(it);
      break;
    }
  }
}
