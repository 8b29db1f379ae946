// A read-only line edit that captures one libobs key combination from the
// keyboard or a mouse button and shows it as libobs renders it.
// Thread: UI thread; the libobs "hotkey_layout_change" callback (any thread)
// only invokes ReloadKeyLayout by name.
#pragma once

#include <obs.hpp>

#include <QLineEdit>

class OBSHotkeyEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit OBSHotkeyEdit(obs_key_combination_t original, QWidget* parent = nullptr);
  OBSHotkeyEdit(const OBSHotkeyEdit&) = delete;
  OBSHotkeyEdit& operator=(const OBSHotkeyEdit&) = delete;

  obs_key_combination_t original;
  obs_key_combination_t key;
  bool changed = false;

 signals:
  void KeyChanged(obs_key_combination_t combination);

 public slots:
  void ReloadKeyLayout();
  void ResetKey();
  void ClearKey();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void HandleNewKey(obs_key_combination_t newKey);
  void RenderKey();

  OBSSignal layoutChanged;
};

bool HotkeyCombinationEmpty(obs_key_combination_t combination);
bool HotkeyCombinationEqual(obs_key_combination_t a, obs_key_combination_t b);
