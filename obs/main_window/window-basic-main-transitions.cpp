// Scene transitions of the main window: the transition list in the
// `transitions` combo box, the output transition on channel 0, the quick
// transitions, and the operation that changes the program scene. Studio
// (preview/program) mode stays off in this studio. UI thread; the
// "transition_video_stop" handler runs on a libobs thread and only posts.
#include <QCursor>
#include <QMenu>
#include <QMetaObject>

#include "OBSApp.h"
#include "hostlink/SorviSdk.h"
#include "obs/base/switches.h"
#include "ui_OBSBasic.h"
#include "window-basic-main-outputs.h"
#include "window-basic-main.h"

// Lets scene and transition handles ride as QVariant item data in the scenes list and the combo
// box.
Q_DECLARE_METATYPE(OBSScene);
Q_DECLARE_METATYPE(OBSSource);

namespace {
// Out-of-range indexes, such as -1 of an empty combo box, give an empty handle instead of reading
// a missing item.
OBSSource ItemTransition(const QComboBox* combo, int index) {
  return index >= 0 && index < combo->count() ? combo->itemData(index).value<OBSSource>() : OBSSource();
}
}  // namespace

// Runs on the libobs thread that ends the transition and only queues TransitionStopped, so that
// slot runs on the window's thread. data is the window given when CreateTransition connected the
// signal.
void OBSBasic::TransitionVideoStopped(void* data, calldata_t*) {
  QMetaObject::invokeMethod(static_cast<OBSBasic*>(data), "TransitionStopped", Qt::QueuedConnection);
}

// Creates a private transition, kept out of the public source list, and connects its video-stop
// signal. The connection is stored with the transition's pointer in transitionSignals and lasts
// until DropTransitionSignals. The returned handle holds its own reference; the creation one is
// released on return. A failed create gives an empty handle and connects nothing.
OBSSource OBSBasic::CreateTransition(const char* id, const char* name) {
  OBSSourceAutoRelease transition = obs_source_create_private(id, name, nullptr);
  if (!transition) {
    blog(LOG_WARNING, "Could not create transition '%s' of type %s", name ? name : "", id);
    return OBSSource();
  }
  transitionSignals.emplace_back(transition.Get(),
                                 std::make_shared<OBSSignal>(obs_source_get_signal_handler(transition),
                                                             "transition_video_stop", TransitionVideoStopped, this));
  return OBSSource(transition.Get());
}

// A null transition drops every connection; otherwise only those of that transition.
void OBSBasic::DropTransitionSignals(obs_source_t* transition) {
  for (auto it = transitionSignals.begin(); it != transitionSignals.end();) {
    if (!transition || it->first == transition)
      it = transitionSignals.erase(it);
    else
      ++it;
  }
}

// Creates one transition of each non-configurable type under its display name; configurable types
// are added by the user through AddTransition. The fade transition is also kept in fadeTransition.
// The combo box is filled afterwards, and its first addItem on an empty box makes index 0 current
// and emits currentIndexChanged.
void OBSBasic::InitDefaultTransitions() {
  qRegisterMetaType<OBSSource>("OBSSource");
  std::vector<OBSSource> transitions;
  const char* id = nullptr;
  for (size_t n = 0; obs_enum_transition_types(n, &id); n++) {
    if (obs_is_source_configurable(id)) continue;
    OBSSource transition = CreateTransition(id, obs_source_get_display_name(id));
    if (!transition) continue;
    if (strcmp(id, "fade_transition") == 0) fadeTransition = transition;
    transitions.push_back(transition);
  }
  for (const OBSSource& transition : transitions)
    form->transitions->addItem(QString::fromUtf8(obs_source_get_name(transition)), QVariant::fromValue(transition));
}

void OBSBasic::CreateDefaultQuickTransitions() {
  // libobs decides how many non-configurable transitions there are: with
  // fewer than two, only those that exist get a quick transition.
  std::vector<OBSSource> transitions;
  // At most the first two entries of the combo box are used. Example: with one entry the vector
  // holds one, the warning is logged and only that one gets a quick transition.
  for (int i = 0; i < form->transitions->count() && i < 2; i++)
    transitions.push_back(ItemTransition(form->transitions, i));
  if (transitions.size() < 2)
    blog(LOG_WARNING, "Only %zu transition(s) available for the default quick transitions", transitions.size());
  for (QuickTransition& entry : MakeDefaultQuickTransitions(transitions, quickTransitionIdCounter))
    quickTransitions.push_back(entry);
}

// Puts transition on output channel 0. When both old and new exist, the change is wrapped in
// obs_transition_swap_begin/end so the new transition takes over the old one's state. The combo
// box is moved with its signals blocked, which keeps on_transitions_currentIndexChanged from
// calling SetTransition again. A null transition clears channel 0.
void OBSBasic::SetTransition(obs_source_t* transition) {
  OBSSourceAutoRelease oldTransition = obs_get_output_source(0);
  if (transition && oldTransition) {
    obs_transition_swap_begin(transition, oldTransition);
    if (ItemTransition(form->transitions, form->transitions->currentIndex()) != transition) {
      const int index = form->transitions->findData(QVariant::fromValue(OBSSource(transition)), Qt::UserRole,
                                                    Qt::MatchExactly | Qt::MatchCaseSensitive);
      if (index >= 0) {
        const QSignalBlocker blocker(form->transitions);
        form->transitions->setCurrentIndex(index);
      }
    }
    obs_set_output_source(0, transition);
    obs_transition_swap_end(transition, oldTransition);
  } else {
    obs_set_output_source(0, transition);
  }

  // A fixed-duration transition hides the duration controls; remove and properties are enabled
  // only for configurable ones, the kind the user adds.
  const bool fixed = transition && obs_transition_fixed(transition);
  form->transitionDuration->setVisible(!fixed);
  if (QWidget* label = findChild<QWidget*>("transitionDurationLabel")) label->setVisible(!fixed);
  const bool configurable = transition && obs_source_configurable(transition);
  form->transitionRemove->setEnabled(configurable);
  form->transitionProps->setEnabled(configurable);
}

OBSSource OBSBasic::GetCurrentTransition() const {
  return ItemTransition(form->transitions, form->transitions->currentIndex());
}

// Returns the first entry with exactly this name. The pointer carries no reference of its own: it
// stays valid while the combo box item's handle holds the transition.
obs_source_t* OBSBasic::FindTransition(const char* name) const {
  if (!name) return nullptr;
  for (int i = 0; i < form->transitions->count(); i++) {
    OBSSource transition = ItemTransition(form->transitions, i);
    const char* itemName = transition ? obs_source_get_name(transition) : nullptr;
    if (itemName && strcmp(itemName, name) == 0) return transition;
  }
  return nullptr;
}

void OBSBasic::TransitionToScene(obs_scene_t* scene, bool force) {
  TransitionToScene(scene ? obs_scene_get_source(scene) : nullptr, force);
}

void OBSBasic::TransitionToScene(obs_source_t* source, bool force) {
  // Sources that are not scenes are ignored; the reference from obs_get_output_source below is
  // released on return.
  obs_scene_t* scene = source ? obs_scene_from_source(source) : nullptr;
  if (!scene) return;
  OBSSourceAutoRelease transition = obs_get_output_source(0);
  if (!transition) {
    blog(LOG_WARNING, "TransitionToScene: no output transition");
    return;
  }
  if (force) {
    // Cuts a transition under way: libobs reports no end for it then.
    obs_transition_set(transition, source);
    transitionRunning = false;
  } else {
    // The duration comes from the spin box in milliseconds; transitionRunning stays set until the
    // stop signal reaches TransitionStopped.
    const int duration = form->transitionDuration->value();
    if (obs_transition_start(transition, OBS_TRANSITION_MODE_AUTO, static_cast<uint32_t>(duration), source))
      transitionRunning = true;
    else
      blog(LOG_WARNING, "TransitionToScene: transition to '%s' did not start", obs_source_get_name(source));
  }
}

// The bool is ignored, as in the source overload.
void OBSBasic::SetCurrentScene(obs_scene_t* scene, bool) {
  SetCurrentScene(scene ? obs_scene_get_source(scene) : nullptr, false);
}

// While the stream or the link-mic output runs only the selection follows;
// the program keeps its scene until something transitions explicitly.
void OBSBasic::SetCurrentScene(obs_source_t* source, bool) {
  obs_scene_t* scene = source ? obs_scene_from_source(source) : nullptr;
  // Unless the kAsFans switch is set, check_add_all_audio_sources_to_scene runs on the newly
  // chosen scene first.
  if (scene && !switches::HasSwitch(switches::kAsFans))
    sorvi_sdk::check_add_all_audio_sources_to_scene(OBSScene(scene));

  const bool programLocked = StreamingActive() || LinkMicActive();
  if (!programLocked)
    TransitionToScene(source, false);
  else if (scene)
    blog(LOG_INFO, "scene '%s' selected; the program keeps its scene while live", obs_source_get_name(source));

  // The scenes list is moved to the scene with its signals blocked, so this programmatic selection
  // raises no selection signals; a list without the scene keeps its selection.
  if (scene && GetCurrentScene() != scene) {
    for (int i = 0; i < form->scenes->count(); i++) {
      QListWidgetItem* row = form->scenes->item(i);
      if (row->data(Qt::UserRole).value<OBSScene>() != scene) continue;
      const QSignalBlocker blocker(form->scenes);
      form->scenes->setCurrentItem(row);
      break;
    }
  }
  UpdateSceneSelection(OBSSource(source));
#ifdef SORVI_LIVE_BUILD
  UpdateCameraBtnStatus();
  // Preview changes are allowed only with more than one video input: 2 inputs allow them, 1 does
  // not.
  SetPreviewAllowModify(GetInputVideoCount() > 1);
#endif
}

// Reached through the queued call from TransitionVideoStopped. In swap mode the scene behind the
// weak swapSceneRef is selected; a scene gone meanwhile yields null and is skipped. The reference
// is cleared in every case.
void OBSBasic::TransitionStopped() {
  transitionRunning = false;
  if (swapScenesMode) {
    OBSSourceAutoRelease scene = obs_weak_source_get_source(swapSceneRef);
    if (scene) SetCurrentScene(scene.Get(), false);
  }
  swapSceneRef = nullptr;
}

void OBSBasic::on_transitions_currentIndexChanged(int index) {
  // An index of -1, as for an emptied box, passes null, which clears channel 0.
  SetTransition(ItemTransition(form->transitions, index));
}

// Lists only the configurable types, each action carrying its type id in the "id" property for
// AddTransition; no menu appears when there are none.
void OBSBasic::on_transitionAdd_clicked() {
  QMenu menu(this);
  const char* id = nullptr;
  for (size_t n = 0; obs_enum_transition_types(n, &id); n++) {
    if (!obs_is_source_configurable(id)) continue;
    QAction* action = menu.addAction(QString::fromUtf8(obs_source_get_display_name(id)));
    action->setProperty("id", QString::fromUtf8(id));
    connect(action, &QAction::triggered, this, &OBSBasic::AddTransition);
  }
  if (!menu.actions().isEmpty()) menu.exec(QCursor::pos());
}

// Asks until the name is non-empty and no transition has it (a rename to the
// unchanged name counts as taken). False on cancel.
bool OBSBasic::AskTransitionName(std::string& name, const QString& proposal, obs_source_t*) {
  blog(LOG_INFO, "transition name proposal: %s", proposal.toUtf8().constData());
  return AskForUnusedName(GetString("TransitionNameDlg.Title"), GetString("TransitionNameDlg.Text"), proposal, name,
                          [this](const std::string& n) { return FindTransition(n.c_str()) != nullptr; });
}

// Reads the type from the triggering action. The proposal counts up past taken names: with "Wipe"
// and "Wipe (2)" taken it offers "Wipe (3)". The new entry is made current, which puts it on
// channel 0 through currentIndexChanged.
void OBSBasic::AddTransition() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  const std::string type = action->property("id").toString().toStdString();
  const QString displayName = QString::fromUtf8(obs_source_get_display_name(type.c_str()));
  if (displayName.isEmpty()) return;
  QString placeholder = displayName;
  for (int n = 2; FindTransition(placeholder.toUtf8().constData()); n++)
    placeholder = displayName + QString(" (%1)").arg(n);

  std::string name;
  if (!AskTransitionName(name, placeholder, nullptr)) return;
  OBSSource transition = CreateTransition(type.c_str(), name.c_str());
  if (!transition) return;
  form->transitions->addItem(QString::fromStdString(name), QVariant::fromValue(transition));
  form->transitions->setCurrentIndex(form->transitions->count() - 1);
  blog(LOG_INFO, "transition added: '%s' (%s)", name.c_str(), type.c_str());
  // Not as a new source: a transition is in no scene, and the cancel of a
  // new source removes the current scene's item of the source of its name.
  CreatePropertiesWindow(transition, false);
}

// Only configurable transitions can be removed, after the user confirms. Quick transitions using
// it lose their button and hotkey, and its stop connection is dropped before the entry goes.
// Removing the current entry makes another current, which is then set on channel 0. The local
// handle keeps the transition alive for the log line after the combo box dropped its own.
void OBSBasic::on_transitionRemove_clicked() {
  OBSSource transition = GetCurrentTransition();
  if (!transition || !obs_source_configurable(transition)) return;
  if (!QueryRemoveSource(transition)) return;
  const int index = form->transitions->findData(QVariant::fromValue(transition), Qt::UserRole,
                                                Qt::MatchExactly | Qt::MatchCaseSensitive);
  for (auto it = quickTransitions.begin(); it != quickTransitions.end();) {
    if (it->source != transition) {
      ++it;
      continue;
    }
    if (it->button) it->button->deleteLater();
    if (it->hotkey != OBS_INVALID_HOTKEY_ID) obs_hotkey_unregister(it->hotkey);
    it = quickTransitions.erase(it);
  }
  DropTransitionSignals(transition);
  if (index >= 0) form->transitions->removeItem(index);
  blog(LOG_INFO, "transition removed: '%s'", obs_source_get_name(transition));
}

// The rename action carries the transition in its "transition" property for RenameTransition; the
// properties action captures the handle. The menu runs modally here, so both exist only while it
// is open.
void OBSBasic::on_transitionProps_clicked() {
  OBSSource transition = GetCurrentTransition();
  if (!transition || !obs_source_configurable(transition)) return;
  QMenu menu(this);
  QAction* rename = menu.addAction(GetString("Rename"));
  rename->setProperty("transition", QVariant::fromValue(transition));
  connect(rename, &QAction::triggered, this, &OBSBasic::RenameTransition);
  QAction* properties = menu.addAction(GetString("Properties"));
  connect(properties, &QAction::triggered, this, [this, transition] { CreatePropertiesWindow(transition, false); });
  menu.exec(QCursor::pos());
}

// Renames the transition in libobs, then the combo text of its entry; a cancelled dialog changes
// nothing.
void OBSBasic::RenameTransition() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  OBSSource transition = action->property("transition").value<OBSSource>();
  if (!transition) return;
  std::string name;
  if (!AskTransitionName(name, QString::fromUtf8(obs_source_get_name(transition)), transition)) return;
  obs_source_set_name(transition, name.c_str());
  const int index = form->transitions->findData(QVariant::fromValue(transition), Qt::UserRole,
                                                Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index >= 0) form->transitions->setItemText(index, QString::fromStdString(name));
}

// Only configurable transitions are saved, as name, id and settings; the default ones are
// recreated by InitDefaultTransitions. The caller receives the array with its creation reference
// and must release it.
obs_data_array_t* OBSBasic::SaveTransitions() const {
  obs_data_array_t* array = obs_data_array_create();
  for (int i = 0; i < form->transitions->count(); i++) {
    OBSSource transition = ItemTransition(form->transitions, i);
    if (!transition || !obs_source_configurable(transition)) continue;
    OBSDataAutoRelease entry = obs_data_create();
    OBSDataAutoRelease settings = obs_source_get_settings(transition);
    obs_data_set_string(entry, "name", obs_source_get_name(transition));
    obs_data_set_string(entry, "id", obs_obj_get_id(transition));
    obs_data_set_obj(entry, "settings", settings);
    obs_data_array_push_back(array, entry);
  }
  return array;
}

// One entry per quick transition: an empty name when it has no source, an empty hotkey array when
// no hotkey is registered, and its id. The caller must release the returned array.
obs_data_array_t* OBSBasic::SaveQuickTransitions() const {
  obs_data_array_t* array = obs_data_array_create();
  for (const QuickTransition& qt : quickTransitions) {
    OBSDataAutoRelease entry = obs_data_create();
    OBSDataArrayAutoRelease hotkeys =
        qt.hotkey != OBS_INVALID_HOTKEY_ID ? obs_hotkey_save(qt.hotkey) : obs_data_array_create();
    obs_data_set_string(entry, "name", qt.source ? obs_source_get_name(qt.source) : "");
    obs_data_set_int(entry, "duration", qt.duration);
    obs_data_set_array(entry, "hotkeys", hotkeys);
    obs_data_set_int(entry, "id", qt.id);
    obs_data_array_push_back(array, entry);
  }
  return array;
}

// Unregisters every hotkey before dropping the list. Children of programOptions with a nonzero
// "id" property are deleted through the event loop; those without one read as 0 and stay.
void OBSBasic::ClearQuickTransitions() {
  for (QuickTransition& qt : quickTransitions)
    if (qt.hotkey != OBS_INVALID_HOTKEY_ID) obs_hotkey_unregister(qt.hotkey);
  quickTransitions.clear();
  if (programOptions) {
    for (QObject* child : programOptions->children())
      if (child->property("id").toInt() != 0) child->deleteLater();
  }
}

// Studio mode is never switched on in this studio.
void OBSBasic::SetPreviewProgramMode(bool) {}

// Only logs; the mode is not changed.
void OBSBasic::on_modeSwitch_clicked() {
  blog(LOG_INFO, "studio mode %s (it stays off)", previewProgramMode ? "on" : "off");
}

// Acts only while previewProgramMode is set.
void OBSBasic::TransitionClicked() {
  if (previewProgramMode) TransitionToScene(GetCurrentScene());
}

// Uses the first quick transition with this id: it becomes the output transition, then the current
// scene transitions in. An unknown id, or previewProgramMode unset, does nothing.
void OBSBasic::TriggerQuickTransition(int id) {
  if (!previewProgramMode) return;
  for (const QuickTransition& qt : quickTransitions) {
    if (qt.id != id) continue;
    SetTransition(qt.source);
    TransitionToScene(GetCurrentScene());
    return;
  }
}
