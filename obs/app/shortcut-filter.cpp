#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>

#include <obs.h>
#include <obs-hotkey.h>

#include "OBSEventFilter.h"

namespace {

// Caps Lock's X11 key symbol (the native virtual key Qt reports on X11).
constexpr int kCapsLockKeysym = 0xFFE5;

obs_key_combination_t CombinationFor(Qt::KeyboardModifiers modifiers, obs_key_t key) {
  obs_key_combination_t combo{};
  combo.key = key;
  if (modifiers & Qt::ShiftModifier) combo.modifiers |= INTERACT_SHIFT_KEY;
  if (modifiers & Qt::ControlModifier) combo.modifiers |= INTERACT_CONTROL_KEY;
  if (modifiers & Qt::AltModifier) combo.modifiers |= INTERACT_ALT_KEY;
  if (modifiers & Qt::MetaModifier) combo.modifiers |= INTERACT_COMMAND_KEY;
  return combo;
}

bool MouseEvent(QMouseEvent* event) {
  const unsigned button = static_cast<unsigned>(event->button());
  switch (event->button()) {
    case Qt::NoButton:
    case Qt::LeftButton:
    case Qt::RightButton:
    case Qt::AllButtons:
    case Qt::MouseButtonMask:
      return false;
    default:
      break;
  }
  if (button == 0 || (button & (button - 1)) != 0) return false;  // exactly one button
  int bit = __builtin_ctz(button);
  if (bit < 2 || bit > 26) return false;
  obs_key_t key = static_cast<obs_key_t>(OBS_KEY_MOUSE1 + bit);  // middle: mouse 3, ...
  obs_hotkey_inject_event(CombinationFor(event->modifiers(), key), event->type() == QEvent::MouseButtonPress);
  return true;
}

bool KeyEvent(QObject* obj, QKeyEvent* event) {
  bool pressed = event->type() == QEvent::KeyPress;
  const bool dialog = qobject_cast<QDialog*>(obj) != nullptr;
  obs_key_t key = OBS_KEY_NONE;
  switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
      break;
    case Qt::Key_CapsLock:
      key = obs_key_from_virtual_key(kCapsLockKeysym);
      pressed = true;
      break;
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (dialog && pressed) return false;
      key = obs_key_from_virtual_key(static_cast<int>(event->nativeVirtualKey()));
      break;
    default:
      key = obs_key_from_virtual_key(static_cast<int>(event->nativeVirtualKey()));
  }
  obs_hotkey_inject_event(CombinationFor(event->modifiers(), key), pressed);
  return true;
}

}  // namespace

OBSEventFilter* CreateShortcutFilter() {
  return new OBSEventFilter([](QObject* obj, QEvent* event) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
        return MouseEvent(static_cast<QMouseEvent*>(event));
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        return KeyEvent(obj, static_cast<QKeyEvent*>(event));
      default:
        return false;
    }
  });
}
