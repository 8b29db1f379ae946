/*
 * Every input path (a key press, a Caps Lock release, a mouse button other than left or right)
 * builds a combination and sends it through HandleNewKey, which drops repeats of the current key
 * and empty combinations, then sets changed, emits KeyChanged and redraws. ResetKey and ClearKey
 * also emit KeyChanged, so listeners see every change of key. RenderKey always draws from key
 * through libobs, so a keyboard layout change needs only a redraw.
 */
#include "OBSHotkeyEdit.h"

#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>

#include <util/dstr.hpp>

#include "HotkeyInput.h"

bool HotkeyCombinationEmpty(obs_key_combination_t combination) {
  return combination.modifiers == 0 && combination.key == OBS_KEY_NONE;
}

bool HotkeyCombinationEqual(obs_key_combination_t a, obs_key_combination_t b) {
  return a.modifiers == b.modifiers && a.key == b.key;
}

OBSHotkeyEdit::OBSHotkeyEdit(obs_key_combination_t original, QWidget* parent)
    : QLineEdit(parent), original(original), key(original) {
  setReadOnly(true);
  // The focus rectangle of the original platform; X11 styles ignore it.
  setAttribute(Qt::WA_MacShowFocusRect, true);
  // The libobs callback can run off the UI thread, so it only invokes ReloadKeyLayout by name;
  // Qt::AutoConnection queues that call when it comes from another thread.
  layoutChanged.Connect(
      obs_get_signal_handler(), "hotkey_layout_change",
      [](void* data, calldata_t*) {
        QMetaObject::invokeMethod(static_cast<OBSHotkeyEdit*>(data), "ReloadKeyLayout", Qt::AutoConnection);
      },
      this);
  // Starts on the original combination with changed false, and emits KeyChanged so listeners start
  // in step.
  ResetKey();
}

void OBSHotkeyEdit::keyPressEvent(QKeyEvent* event) {
  // Auto-repeat events are dropped, so holding a key records only its first press.
  if (event->isAutoRepeat()) return;
  HandleNewKey(HotkeyCombination(event->modifiers(), HotkeyKeyFromKeyEvent(event)));
}

void OBSHotkeyEdit::keyReleaseEvent(QKeyEvent* event) {
  // Only Caps Lock counts on release: some systems report its press late or not at all.
  if (event->isAutoRepeat() || !IsCapsLockEvent(event)) return;
  HandleNewKey(HotkeyCombination(event->modifiers(), HotkeyKeyFromKeyEvent(event)));
}

void OBSHotkeyEdit::mousePressEvent(QMouseEvent* event) {
  switch (event->button()) {
    // Left and right buttons keep their usual line-edit roles and are not captured; only other
    // buttons become combinations.
    case Qt::NoButton:
    case Qt::LeftButton:
    case Qt::RightButton:
      return;
    default:
      break;
  }
  HandleNewKey(HotkeyCombination(event->modifiers(), HotkeyKeyFromMouseButton(event->button())));
}

void OBSHotkeyEdit::HandleNewKey(obs_key_combination_t newKey) {
  // Ignoring an equal combination keeps changed and KeyChanged tied to real changes; an empty one
  // is ignored because clearing goes only through ClearKey.
  if (HotkeyCombinationEqual(newKey, key) || HotkeyCombinationEmpty(newKey)) return;
  key = newKey;
  changed = true;
  emit KeyChanged(key);
  RenderKey();
}

void OBSHotkeyEdit::RenderKey() {
  DStr text;
  obs_key_combination_to_str(key, text);
  const dstr* rendered = text;
  // A dstr with no array yields empty text instead of reading null.
  setText(QString::fromUtf8(rendered->array ? rendered->array : ""));
}

void OBSHotkeyEdit::ReloadKeyLayout() { RenderKey(); }

void OBSHotkeyEdit::ResetKey() {
  key = original;
  changed = false;
  emit KeyChanged(key);
  RenderKey();
}

void OBSHotkeyEdit::ClearKey() {
  key = {0, OBS_KEY_NONE};
  changed = true;
  emit KeyChanged(key);
  RenderKey();
}
