/*
 * Translates Qt modifier flags, key events and mouse buttons into libobs hotkey values, and packs
 * a modifier set with a key into one libobs key combination. Modifiers and the key are mapped
 * separately and only joined in HotkeyCombination.
 */
#include "HotkeyInput.h"

#include <QKeyEvent>

#include <obs.h>

// Each Qt modifier sets its own libobs bit, so Ctrl+Shift gives INTERACT_SHIFT_KEY |
// INTERACT_CONTROL_KEY and no modifier gives 0.
uint32_t HotkeyModifiers(Qt::KeyboardModifiers modifiers) {
  uint32_t bits = 0;
  if (modifiers & Qt::ShiftModifier) bits |= INTERACT_SHIFT_KEY;
  if (modifiers & Qt::ControlModifier) bits |= INTERACT_CONTROL_KEY;
  if (modifiers & Qt::AltModifier) bits |= INTERACT_ALT_KEY;
  if (modifiers & Qt::MetaModifier) bits |= INTERACT_COMMAND_KEY;
  return bits;
}

bool IsCapsLockEvent(const QKeyEvent* event) { return event->key() == Qt::Key_CapsLock; }

obs_key_t HotkeyKeyFromKeyEvent(const QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
      // A bare modifier press yields no key; the modifier itself reaches libobs only through
      // HotkeyModifiers.
      return OBS_KEY_NONE;
    case Qt::Key_CapsLock:
      return obs_key_from_virtual_key(static_cast<int>(kHotkeyCapsLockKeysym));
    default:
      return obs_key_from_virtual_key(static_cast<int>(event->nativeVirtualKey()));
  }
}

obs_key_t HotkeyKeyFromMouseButton(Qt::MouseButton button) {
  const unsigned bits = static_cast<unsigned>(button);
  // bits & (bits - 1) clears the lowest set bit, so a nonzero result means two or more buttons:
  // middle plus extra button 1 is 0x4 | 0x8 = 0xC, and 0xC & 0xB = 0x8, which is rejected.
  if (bits == 0 || (bits & (bits - 1)) != 0) return OBS_KEY_NONE;  // exactly one button
  const int bit = __builtin_ctz(bits);
  // Bit 2 is the middle button, bits 3 to 26 the extra buttons 1 to 24.
  if (bit < 2 || bit > 26) return OBS_KEY_NONE;
  // The bit index is the offset from OBS_KEY_MOUSE1: the middle button (bit 2) gives
  // OBS_KEY_MOUSE1 + 2, and extra button 1 (bit 3) gives OBS_KEY_MOUSE1 + 3.
  return static_cast<obs_key_t>(OBS_KEY_MOUSE1 + bit);
}

obs_key_combination_t HotkeyCombination(Qt::KeyboardModifiers modifiers, obs_key_t key) {
  // Value-initialised, so any field not set below stays zero.
  obs_key_combination_t combination{};
  combination.modifiers = HotkeyModifiers(modifiers);
  combination.key = key;
  return combination;
}
