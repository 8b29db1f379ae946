/*
 * Feeds Qt key and mouse-button events into libobs hotkeys. CreateShortcutFilter returns a new
 * filter whose callback routes button events to MouseEvent and key events to KeyEvent, and yields
 * false for all other events.
 */
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>

#include <obs.h>
#include <obs-hotkey.h>

#include "OBSEventFilter.h"

#include "HotkeyInput.h"

namespace {

bool MouseEvent(QMouseEvent* event) {
  const obs_key_t key = HotkeyKeyFromMouseButton(event->button());
  // Buttons without a hotkey key yield false and are not injected.
  if (key == OBS_KEY_NONE) return false;
  obs_hotkey_inject_event(HotkeyCombination(event->modifiers(), key), event->type() == QEvent::MouseButtonPress);
  return true;
}

bool KeyEvent(QObject* obj, QKeyEvent* event) {
  bool pressed = event->type() == QEvent::KeyPress;
  const bool dialog = qobject_cast<QDialog*>(obj) != nullptr;
  switch (event->key()) {
    case Qt::Key_CapsLock:
      // Caps Lock is injected as pressed on both its press and its release.
      pressed = true;
      break;
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A press of Escape or Enter in a dialog is left to the dialog; its release is still
      // injected.
      if (dialog && pressed) return false;
      break;
    default:
      break;
  }
  obs_hotkey_inject_event(HotkeyCombination(event->modifiers(), HotkeyKeyFromKeyEvent(event)), pressed);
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
