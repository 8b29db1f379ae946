// Qt keyboard and mouse input as libobs hotkey keys on X11: one mapping for
// the shortcut filter (which injects the input into libobs) and the hotkey
// edit widgets (which record it as bindings), so a recorded binding is what
// the filter later injects.
// Thread: any (pure functions of the event).
#pragma once

#include <obs-hotkey.h>

#include <Qt>

class QKeyEvent;

// Caps Lock's X11 key symbol (Qt's native virtual key on X11).
constexpr quint32 kHotkeyCapsLockKeysym = 0xFFE5;

// libobs interaction bits of Qt's modifiers as libobs on X11 reads the
// keyboard: Shift, the Control key, Alt (option) and the Super key (command).
uint32_t HotkeyModifiers(Qt::KeyboardModifiers modifiers);

// The libobs key of a key event: none for the four modifier keys, Caps Lock
// from its key symbol, any other key from the event's native virtual key.
obs_key_t HotkeyKeyFromKeyEvent(const QKeyEvent* event);
bool IsCapsLockEvent(const QKeyEvent* event);

// The libobs key of a mouse button: the middle button is OBS_KEY_MOUSE3 and
// Qt's extra buttons 1 to 24 follow it; left, right, none and anything that
// is not exactly one button give OBS_KEY_NONE.
obs_key_t HotkeyKeyFromMouseButton(Qt::MouseButton button);

obs_key_combination_t HotkeyCombination(Qt::KeyboardModifiers modifiers, obs_key_t key);
