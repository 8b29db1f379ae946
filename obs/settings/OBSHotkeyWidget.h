// All key combinations of one libobs hotkey as rows of an OBSHotkeyEdit with
// Revert, Clear, "+" and "-" buttons. Save applies them to libobs; binding
// changes made elsewhere rebuild the rows.
// Thread: UI thread; the libobs "hotkey_bindings_changed" callback (any
// thread) only invokes HandleChangedBindings by name.
#pragma once

#include <obs.hpp>

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

class OBSHotkeyEdit;
class OBSHotkeyLabel;
class QPushButton;
class QVBoxLayout;

class OBSHotkeyWidget : public QWidget {
  Q_OBJECT

 public:
  OBSHotkeyWidget(obs_hotkey_id id, std::string name,
                  const std::vector<obs_key_combination_t>& combinations = {}, QWidget* parent = nullptr);
  ~OBSHotkeyWidget() override;
  OBSHotkeyWidget(const OBSHotkeyWidget&) = delete;
  OBSHotkeyWidget& operator=(const OBSHotkeyWidget&) = delete;

  void SetKeyCombinations(const std::vector<obs_key_combination_t>& combinations);
  void AddEdit(obs_key_combination_t combination, int index = -1);
  void RemoveEdit(size_t index, bool signal = true);

  bool Changed() const;
  void Apply();
  void GetCombinations(std::vector<obs_key_combination_t>& combinations) const;
  void Save();
  void Save(std::vector<obs_key_combination_t>& combinations);

  // The tooltip of every edit, present and future (set through the label).
  void SetEditsToolTip(const QString& toolTip);

  obs_hotkey_id id;
  std::string name;
  bool changed = false;
  QPointer<OBSHotkeyLabel> label;

  // The rows' controls, in row order.
  const std::vector<QPointer<OBSHotkeyEdit>>& Edits() const { return edits; }
  const std::vector<QPointer<QPushButton>>& RemoveButtons() const { return removeButtons; }
  const std::vector<QPointer<QPushButton>>& RevertButtons() const { return revertButtons; }

 signals:
  void KeyChanged();

 private slots:
  void HandleChangedBindings(obs_hotkey_id changedId);

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  static void BindingsChanged(void* data, calldata_t* params);

  QVBoxLayout* rows = nullptr;
  QString toolTip;
  std::vector<QPointer<OBSHotkeyEdit>> edits;
  std::vector<QPointer<QPushButton>> removeButtons;
  std::vector<QPointer<QPushButton>> revertButtons;
  OBSSignal bindingsChanged;
  bool ignoreChangedBindings = false;
};
