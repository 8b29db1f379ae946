// The main window's libobs hotkeys: key names, the routing of every hotkey
// callback onto the UI thread, and the window's own hotkeys with the
// bindings stored in the profile's basic.ini.
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <utility>

#include "OBSApp.h"
#include "OwnerOnlyConfig.h"
#include "ui_OBSBasic.h"
#include "window-basic-main-outputs.h"
#include "window-basic-main.h"

namespace {
// Says on which thread the callback ran: with rerouting on, always the UI thread.
void LogHotkeyPress(const char* name) {
  // The test compares the calling thread with the thread of the application object, which is the
  // thread its event loop runs on.
  const bool ui = QThread::currentThread() == QCoreApplication::instance()->thread();
  blog(LOG_INFO, "hotkey pressed: %s on the %s thread", name, ui ? "UI" : "wrong");
}

// Runs `work` on the UI loop once the hotkey callback has returned. libobs
// runs a hotkey's callback holding its hotkeys lock; starting or stopping
// an output there would take the output's, the encoders' and the graphics
// locks under it (an output registers its hotkeys as it starts), the
// reverse of the order in which a project save takes them
// (obs_hotkeys_save_encoder).
template <typename Work>
void AfterHotkey(OBSBasic* main, Work work) {
  // Qt::QueuedConnection posts the functor as an event even when called on the UI thread. It
  // therefore runs only after the current hotkey callback has returned and libobs has released its
  // lock. Because `main` is the context object, Qt drops the call if the window is destroyed
  // before the event is handled.
  QMetaObject::invokeMethod(main, std::move(work), Qt::QueuedConnection);
}

// Reads the Hotkeys entry `name` as JSON and returns its "bindings" array. The result is null when
// the config is null, the entry is missing or empty, the JSON does not parse, or it has no
// "bindings" key.
OBSDataArray LoadBindings(config_t* config, const char* name) {
  const char* text = config ? config_get_string(config, "Hotkeys", name) : nullptr;
  if (!text || !*text) return nullptr;
  OBSDataAutoRelease data = obs_data_create_from_json(text);
  if (!data) return nullptr;
  OBSDataArrayAutoRelease array = obs_data_get_array(data, "bindings");
  // The returned wrapper takes its own reference before the auto-release wrapper drops the one
  // that obs_data_get_array gave.
  return OBSDataArray(array.Get());
}
}  // namespace

void OBSBasic::InitHotkeys() {
  // Registering the type lets the Q_ARG(obs_hotkey_id, ...) in HotkeyTriggered be copied into a
  // queued cross-thread call; unregistered, that argument could not be carried.
  qRegisterMetaType<obs_hotkey_id>("obs_hotkey_id");
  struct obs_hotkeys_translations t = {};
// Each use fills one field of the libobs key-name table with the application's string for that
// key. Fields that are not named keep the zero from the {} initializer.
#define TRANSLATE(field, key) t.field = App()->GetString(key)
  TRANSLATE(insert, "Hotkeys.Insert");
  TRANSLATE(del, "Hotkeys.Delete");
  TRANSLATE(home, "Hotkeys.Home");
  TRANSLATE(end, "Hotkeys.End");
  TRANSLATE(page_up, "Hotkeys.PageUp");
  TRANSLATE(page_down, "Hotkeys.PageDown");
  TRANSLATE(num_lock, "Hotkeys.NumLock");
  TRANSLATE(scroll_lock, "Hotkeys.ScrollLock");
  TRANSLATE(caps_lock, "Hotkeys.CapsLock");
  TRANSLATE(backspace, "Hotkeys.Backspace");
  TRANSLATE(tab, "Hotkeys.Tab");
  TRANSLATE(print, "Hotkeys.Print");
  TRANSLATE(pause, "Hotkeys.Pause");
  TRANSLATE(left, "Hotkeys.Left");
  TRANSLATE(right, "Hotkeys.Right");
  TRANSLATE(up, "Hotkeys.Up");
  TRANSLATE(down, "Hotkeys.Down");
  TRANSLATE(meta, "Hotkeys.Super");
  TRANSLATE(menu, "Hotkeys.Menu");
  TRANSLATE(space, "Hotkeys.Space");
  TRANSLATE(numpad_num, "Hotkeys.NumpadNum");
  TRANSLATE(numpad_divide, "Hotkeys.NumpadDivide");
  TRANSLATE(numpad_multiply, "Hotkeys.NumpadMultiply");
  TRANSLATE(numpad_minus, "Hotkeys.NumpadSubtract");
  TRANSLATE(numpad_plus, "Hotkeys.NumpadAdd");
  TRANSLATE(numpad_decimal, "Hotkeys.NumpadDecimal");
  TRANSLATE(apple_keypad_num, "Hotkeys.AppleKeypadNum");
  TRANSLATE(apple_keypad_divide, "Hotkeys.AppleKeypadDivide");
  TRANSLATE(apple_keypad_multiply, "Hotkeys.AppleKeypadMultiply");
  TRANSLATE(apple_keypad_minus, "Hotkeys.AppleKeypadSubtract");
  TRANSLATE(apple_keypad_plus, "Hotkeys.AppleKeypadAdd");
  TRANSLATE(apple_keypad_decimal, "Hotkeys.AppleKeypadDecimal");
  TRANSLATE(apple_keypad_equal, "Hotkeys.AppleKeypadEqual");
  TRANSLATE(mouse_num, "Hotkeys.MouseButton");
#undef TRANSLATE
  obs_hotkeys_set_translations(&t);
  obs_hotkeys_set_audio_hotkeys_translations(App()->GetString("Mute"), App()->GetString("Unmute"),
                                             App()->GetString("Push-to-mute"), App()->GetString("Push-to-talk"));
  obs_hotkeys_set_sceneitem_hotkeys_translations(App()->GetString("SceneItemShow"),
                                                 App()->GetString("SceneItemHide"));
  // With rerouting on, libobs does not run a hotkey's callback where the key fired. It hands the
  // press to HotkeyTriggered, and the callback runs only when ProcessHotkey calls
  // obs_hotkey_trigger_routed_callback.
  obs_hotkey_enable_callback_rerouting(true);
  obs_hotkey_set_callback_routing_func(OBSBasic::HotkeyTriggered, this);
}

// Any thread: only hands the id to the UI thread.
void OBSBasic::HotkeyTriggered(void* data, obs_hotkey_id id, bool pressed) {
  // There is no explicit connection type. From another thread Qt queues the call to the window's
  // thread; from the UI thread it runs at once. The lookup by name needs ProcessHotkey to be an
  // invokable slot.
  QMetaObject::invokeMethod(static_cast<OBSBasic*>(data), "ProcessHotkey", Q_ARG(obs_hotkey_id, id),
                            Q_ARG(bool, pressed));
}

// The registered callbacks in CreateHotkeys therefore run here, on the UI thread.
void OBSBasic::ProcessHotkey(obs_hotkey_id id, bool pressed) { obs_hotkey_trigger_routed_callback(id, pressed); }

// Registers the stream pair, the record pair and three single hotkeys, all with `this` as their
// data. After each registration it loads the saved bindings under the same names that SaveHotkeys
// writes.
void OBSBasic::CreateHotkeys() {
  // Bindings are applied only when an entry exists, so a hotkey with no saved entry stays unbound.
  // The log then reports 0.
  auto loadHotkey = [this](obs_hotkey_id id, const char* name) {
    OBSDataArray bindings = LoadBindings(profileConfig, name);
    if (bindings) obs_hotkey_load(id, bindings);
    blog(LOG_INFO, "hotkey %s: %zu bindings", name, bindings ? obs_data_array_count(bindings) : size_t(0));
  };
  // The pair is loaded even when one or both arrays are null. This covers a pair where only one of
  // the two keys was ever bound.
  auto loadPair = [this](obs_hotkey_pair_id id, const char* name0, const char* name1) {
    OBSDataArray first = LoadBindings(profileConfig, name0);
    OBSDataArray second = LoadBindings(profileConfig, name1);
    obs_hotkey_pair_load(id, first, second);
    blog(LOG_INFO, "hotkey %s: %zu bindings", name0, first ? obs_data_array_count(first) : size_t(0));
    blog(LOG_INFO, "hotkey %s: %zu bindings", name1, second ? obs_data_array_count(second) : size_t(0));
  };

  streamHotkeys = obs_hotkey_pair_register_frontend(
      "OBSBasic.StartStreaming", App()->GetString("Basic.Hotkeys.StartStreaming"), "OBSBasic.StopStreaming",
      App()->GetString("Basic.Hotkeys.StopStreaming"),
      [](void* data, obs_hotkey_pair_id, obs_hotkey_t*, bool pressed) {
        auto* main = static_cast<OBSBasic*>(data);
        // A key release, or a press while the stream already runs, is ignored and returns false.
        // The stop callback below mirrors this check.
        if (!pressed || main->StreamingActive()) return false;
        LogHotkeyPress("OBSBasic.StartStreaming");
        // Starting is deferred out of the callback; see AfterHotkey for the lock order this
        // avoids.
        AfterHotkey(main, [main] { main->StartStreaming(); });
        return true;
      },
      [](void* data, obs_hotkey_pair_id, obs_hotkey_t*, bool pressed) {
        auto* main = static_cast<OBSBasic*>(data);
        if (!pressed || !main->StreamingActive()) return false;
        LogHotkeyPress("OBSBasic.StopStreaming");
        AfterHotkey(main, [main] { main->StopStreaming(); });
        return true;
      },
      this, this);
  loadPair(streamHotkeys, "OBSBasic.StartStreaming", "OBSBasic.StopStreaming");

  forceStopHotkey = obs_hotkey_register_frontend(
      "OBSBasic.ForceStopStreaming", App()->GetString("Basic.Main.ForceStopStreaming"),
      [](void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed) {
        auto* main = static_cast<OBSBasic*>(data);
        // A force stop is ignored while no stream is active.
        if (!pressed || !main->StreamingActive()) return;
        LogHotkeyPress("OBSBasic.ForceStopStreaming");
        AfterHotkey(main, [main] { main->ForceStopStreaming(); });
      },
      this);
  loadHotkey(forceStopHotkey, "OBSBasic.ForceStopStreaming");

  recordHotkeys = obs_hotkey_pair_register_frontend(
      "OBSBasic.StartRecording", App()->GetString("Basic.Hotkeys.StartRecording"), "OBSBasic.StopRecording",
      App()->GetString("Basic.Hotkeys.StopRecording"),
      [](void* data, obs_hotkey_pair_id, obs_hotkey_t*, bool pressed) {
        auto* main = static_cast<OBSBasic*>(data);
        BasicOutputHandler* handler = main->outputHandler.get();
        // outputHandler can be null between the reset and the re-creation in ResetOutputs, so a
        // press in that window is ignored.
        if (!pressed || !handler || handler->RecordingActive()) return false;
        LogHotkeyPress("OBSBasic.StartRecording");
        AfterHotkey(main, [main] {
          // When the queued work runs, the handler is read and checked again. Between the press
          // and now, ResetOutputs may have replaced the handler or another action may have started
          // recording.
          main->SaveProject();
          BasicOutputHandler* current = main->outputHandler.get();
          if (current && !current->RecordingActive()) current->StartRecording();
        });
        return true;
      },
      [](void* data, obs_hotkey_pair_id, obs_hotkey_t*, bool pressed) {
        auto* main = static_cast<OBSBasic*>(data);
        BasicOutputHandler* handler = main->outputHandler.get();
        if (!pressed || !handler || !handler->RecordingActive()) return false;
        LogHotkeyPress("OBSBasic.StopRecording");
        AfterHotkey(main, [main] { main->StopRecording(); });
        return true;
      },
      this, this);
  loadPair(recordHotkeys, "OBSBasic.StartRecording", "OBSBasic.StopRecording");

  togglePreviewProgramHotkey = obs_hotkey_register_frontend(
      "OBSBasic.TogglePreviewProgram", App()->GetString("Basic.TogglePreviewProgramMode"),
      [](void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed) {
        if (!pressed) return;
        LogHotkeyPress("OBSBasic.TogglePreviewProgram");
        auto* main = static_cast<OBSBasic*>(data);
        // The slot is looked up by signature first, so a window without that slot ignores the
        // press. When the slot exists, the queued call runs after the callback returns.
        if (main->metaObject()->indexOfSlot("on_modeSwitch_clicked()") >= 0)
          QMetaObject::invokeMethod(main, "on_modeSwitch_clicked", Qt::QueuedConnection);
      },
      this);
  loadHotkey(togglePreviewProgramHotkey, "OBSBasic.TogglePreviewProgram");

  transitionHotkey = obs_hotkey_register_frontend(
      "OBSBasic.Transition", App()->GetString("Transition"),
      [](void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed) {
        if (!pressed) return;
        LogHotkeyPress("OBSBasic.Transition");
        auto* main = static_cast<OBSBasic*>(data);
        // The same guard and queued call as the preview/program toggle above, here for the
        // transition slot.
        if (main->metaObject()->indexOfSlot("TransitionClicked()") >= 0)
          QMetaObject::invokeMethod(main, "TransitionClicked", Qt::QueuedConnection);
      },
      this);
  loadHotkey(transitionHotkey, "OBSBasic.Transition");
}

// Unregisters all five entries and sets their ids to invalid. SaveHotkeys then skips them until
// CreateHotkeys registers them again.
void OBSBasic::ClearHotkeys() {
  obs_hotkey_pair_unregister(streamHotkeys);
  obs_hotkey_pair_unregister(recordHotkeys);
  obs_hotkey_unregister(forceStopHotkey);
  obs_hotkey_unregister(togglePreviewProgramHotkey);
  obs_hotkey_unregister(transitionHotkey);
  // The chained assignments give every member the same invalid id in one statement.
  streamHotkeys = recordHotkeys = OBS_INVALID_HOTKEY_PAIR_ID;
  forceStopHotkey = togglePreviewProgramHotkey = transitionHotkey = OBS_INVALID_HOTKEY_ID;
}

// Writes the bindings of the main window's hotkeys into the profile's
// basic.ini (section Hotkeys, one JSON text with "bindings" a hotkey), the
// form CreateHotkeys reads back; the settings window calls it after editing.
void OBSBasic::SaveHotkeys() {
  // Without an open profile there is nowhere to write, so nothing is stored and nothing is logged.
  if (!profileConfig) return;
  auto store = [this](const char* name, obs_data_array_t* bindings) {
    // The bindings are wrapped as {"bindings": [...]}, the shape that LoadBindings reads back with
    // obs_data_get_array(data, "bindings").
    OBSDataAutoRelease data = obs_data_create();
    obs_data_set_array(data, "bindings", bindings);
    config_set_string(profileConfig, "Hotkeys", name, obs_data_get_json(data));
  };
  auto storePair = [&](obs_hotkey_pair_id id, const char* name0, const char* name1) {
    if (id == OBS_INVALID_HOTKEY_PAIR_ID) return;
    obs_data_array_t* first = nullptr;
    obs_data_array_t* second = nullptr;
    // The two arrays come back owned by this caller. They are released below, once both are
    // stored.
    obs_hotkey_pair_save(id, &first, &second);
    store(name0, first);
    store(name1, second);
    obs_data_array_release(first);
    obs_data_array_release(second);
  };
  auto storeSingle = [&](obs_hotkey_id id, const char* name) {
    if (id == OBS_INVALID_HOTKEY_ID) return;
    OBSDataArrayAutoRelease bindings = obs_hotkey_save(id);
    store(name, bindings);
  };
  storePair(streamHotkeys, "OBSBasic.StartStreaming", "OBSBasic.StopStreaming");
  storeSingle(forceStopHotkey, "OBSBasic.ForceStopStreaming");
  storePair(recordHotkeys, "OBSBasic.StartRecording", "OBSBasic.StopRecording");
  storeSingle(togglePreviewProgramHotkey, "OBSBasic.TogglePreviewProgram");
  storeSingle(transitionHotkey, "OBSBasic.Transition");
  // The bindings are already in profileConfig in memory. A failed file write is only logged, so
  // they stay in effect for this session.
  if (SaveConfigOwnerOnly(profileConfig, ProfileFilePath("basic.ini")) != CONFIG_SUCCESS)
    blog(LOG_WARNING, "Failed to save the hotkey bindings to the profile");
  else
    blog(LOG_INFO, "hotkey bindings saved to the profile");
}

