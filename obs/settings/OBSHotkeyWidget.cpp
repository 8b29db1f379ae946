/*
 * Three vectors (edits, revert buttons, remove buttons) run in the same row order as the layouts
 * in rows, so one index names the same row in all four. Only AddEdit and RemoveEdit grow or shrink
 * them, keeping that match. Save copies out the non-empty keys, marks every row applied and loads
 * the bindings into libobs inside obs_hotkey_update_atomic; a bindings-changed signal for this id
 * from anywhere else removes every row and rebuilds them from the bindings libobs holds.
 */
#include "OBSHotkeyWidget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "OBSHotkeyEdit.h"
#include "OBSHotkeyLabel.h"
#include "ObsMetaTypes.h"
#include "WidgetsHost.h"

OBSHotkeyWidget::OBSHotkeyWidget(obs_hotkey_id id, std::string name,
                                 const std::vector<obs_key_combination_t>& combinations, QWidget* parent)
    : QWidget(parent), id(id), name(std::move(name)) {
  RegisterObsMetaTypes();
  bindingsChanged.Connect(obs_get_signal_handler(), "hotkey_bindings_changed", BindingsChanged, this);
  rows = new QVBoxLayout;
  rows->setSpacing(0);
  rows->setContentsMargins(0, 0, 0, 0);
  setLayout(rows);
  SetKeyCombinations(combinations);
}

// Disconnecting here stops libobs calling BindingsChanged with a pointer to this widget once it is
// gone.
OBSHotkeyWidget::~OBSHotkeyWidget() { bindingsChanged.Disconnect(); }

void OBSHotkeyWidget::SetKeyCombinations(const std::vector<obs_key_combination_t>& combinations) {
  // An empty list still gets one empty row, so there is always a row to type into.
  if (combinations.empty()) AddEdit({0, OBS_KEY_NONE});
  for (const obs_key_combination_t& combination : combinations) AddEdit(combination);
}

bool OBSHotkeyWidget::Changed() const {
  // changed records removed rows; each edit's changed records a row whose key was edited.
  return changed || std::any_of(edits.begin(), edits.end(), [](const QPointer<OBSHotkeyEdit>& edit) {
           return edit && edit->changed;
         });
}

void OBSHotkeyWidget::Apply() {
  for (const QPointer<OBSHotkeyEdit>& edit : edits) {
    if (!edit) continue;
    // The current keys become the new originals, so there is nothing to revert and every Revert
    // button is disabled.
    edit->original = edit->key;
    edit->changed = false;
  }
  changed = false;
  for (const QPointer<QPushButton>& revert : revertButtons)
    if (revert) revert->setEnabled(false);
}

// Empty rows are skipped, so a cleared row adds no binding.
void OBSHotkeyWidget::GetCombinations(std::vector<obs_key_combination_t>& combinations) const {
  combinations.clear();
  for (const QPointer<OBSHotkeyEdit>& edit : edits)
    if (edit && !HotkeyCombinationEmpty(edit->key)) combinations.push_back(edit->key);
}

void OBSHotkeyWidget::Save() {
  std::vector<obs_key_combination_t> combinations;
  Save(combinations);
}

void OBSHotkeyWidget::Save(std::vector<obs_key_combination_t>& combinations) {
  GetCombinations(combinations);
  // Rows are marked applied before libobs is told, and the vector handed to libobs is the one just
  // filled.
  Apply();
  struct Load {
    OBSHotkeyWidget* widget;
    std::vector<obs_key_combination_t>* combinations;
  } load{this, &combinations};
  // The bindings-changed signal this load raises comes back on this thread
  // inside the update and is ignored.
  obs_hotkey_update_atomic(
      [](void* data) {
        auto* load = static_cast<Load*>(data);
        // The flag is raised only around this load, so later binding changes of this hotkey made
        // elsewhere still rebuild the rows.
        load->widget->ignoreChangedBindings = true;
        // The vector's data and size are passed as they are; an empty vector loads zero
        // combinations.
        obs_hotkey_load_bindings(load->widget->id, load->combinations->data(), load->combinations->size());
        load->widget->ignoreChangedBindings = false;
      },
      &load);
}

void OBSHotkeyWidget::AddEdit(obs_key_combination_t combination, int index) {
  auto* edit = new OBSHotkeyEdit(combination);
  // toolTip comes from SetEditsToolTip, so rows added later get the label's tooltip too.
  edit->setToolTip(toolTip);

  auto* revert = new QPushButton(WidgetsText("Revert"));
  revert->setEnabled(false);
  auto* clear = new QPushButton(WidgetsText("Clear"));
  // Clear is enabled only when the row holds a combination.
  clear->setEnabled(!HotkeyCombinationEmpty(combination));
  auto* add = new QPushButton("+");
  add->setMinimumWidth(50);
  auto* remove = new QPushButton("-");
  remove->setMinimumWidth(50);
  // The first row's "-" starts disabled; adding a second row enables it, so the last row can never
  // be removed.
  remove->setEnabled(!removeButtons.empty());

  // The lambdas hold QPointers so they can tell when RemoveEdit has already deleted the edit or
  // button.
  QPointer<OBSHotkeyEdit> guardedEdit(edit);
  QPointer<QPushButton> guardedRemove(remove);
  connect(edit, &OBSHotkeyEdit::KeyChanged, this, [=](obs_key_combination_t newKey) {
    clear->setEnabled(!HotkeyCombinationEmpty(newKey));
    // Revert is enabled only while the key differs from the original: after ResetKey the new key
    // equals the original and Revert disables itself.
    revert->setEnabled(guardedEdit && !HotkeyCombinationEqual(guardedEdit->original, newKey));
  });
  connect(add, &QPushButton::clicked, this, [this, guardedRemove] {
    // The row's index is looked up at click time through its remove button, since inserts and
    // removals shift indices; the new empty row goes just below, so "+" on row 0 of 2 inserts at
    // index 1.
    const auto at = std::find(removeButtons.begin(), removeButtons.end(), guardedRemove);
    if (at != removeButtons.end()) AddEdit({0, OBS_KEY_NONE}, static_cast<int>(at - removeButtons.begin()) + 1);
  });
  // Queued: the row, with the button that was clicked, is deleted once the click is over.
  connect(
      remove, &QPushButton::clicked, this,
      [this, guardedRemove] {
        const auto at = std::find(removeButtons.begin(), removeButtons.end(), guardedRemove);
        if (guardedRemove && at != removeButtons.end()) RemoveEdit(static_cast<size_t>(at - removeButtons.begin()));
      },
      Qt::QueuedConnection);

  auto* row = new QHBoxLayout;
  row->addWidget(edit);
  row->addWidget(revert);
  row->addWidget(clear);
  row->addWidget(add);
  row->addWidget(remove);

  // Exactly one row before this one is added means its "-" was disabled; with two rows it can be
  // removed.
  if (removeButtons.size() == 1 && removeButtons.front()) removeButtons.front()->setEnabled(true);

  // A negative or out-of-range index appends; otherwise the row goes in at that index in all three
  // vectors and in the layout.
  if (index < 0 || static_cast<size_t>(index) >= edits.size()) {
    revertButtons.emplace_back(revert);
    removeButtons.emplace_back(remove);
    edits.emplace_back(edit);
    rows->addLayout(row);
  } else {
    revertButtons.emplace(revertButtons.begin() + index, revert);
    removeButtons.emplace(removeButtons.begin() + index, remove);
    edits.emplace(edits.begin() + index, edit);
    rows->insertLayout(index, row);
  }

  connect(revert, &QPushButton::clicked, edit, &OBSHotkeyEdit::ResetKey);
  connect(clear, &QPushButton::clicked, edit, &OBSHotkeyEdit::ClearKey);
  // Every row's change is forwarded as the widget's argument-less KeyChanged.
  connect(edit, &OBSHotkeyEdit::KeyChanged, this, [this](obs_key_combination_t) { emit KeyChanged(); });
}

void OBSHotkeyWidget::RemoveEdit(size_t index, bool signal) {
  if (index >= edits.size()) return;
  const QPointer<OBSHotkeyEdit> edit = edits[index];
  // Removing a row that had a saved combination is a change no edit reports, so changed is set
  // here; removing an empty row, or removing with signal false during a rebuild, changes nothing.
  if (edit && !HotkeyCombinationEmpty(edit->original) && signal) {
    changed = true;
    emit KeyChanged();
  }
  revertButtons.erase(revertButtons.begin() + static_cast<std::ptrdiff_t>(index));
  removeButtons.erase(removeButtons.begin() + static_cast<std::ptrdiff_t>(index));
  edits.erase(edits.begin() + static_cast<std::ptrdiff_t>(index));

  // The layout index equals the vector index because rows holds only the row layouts, in the same
  // order.
  if (QLayoutItem* item = rows->takeAt(static_cast<int>(index))) {
    if (QLayout* row = item->layout()) {
      while (QLayoutItem* child = row->takeAt(0)) {
        // Each widget of the row is deleted along with its layout item; the queued remove handler
        // keeps the clicked button from being deleted inside its own click.
        delete child->widget();
        delete child;
      }
    }
    delete item;
  }

  // With one row left its "-" is disabled again.
  if (removeButtons.size() == 1 && removeButtons.front()) removeButtons.front()->setEnabled(false);
}

void OBSHotkeyWidget::SetEditsToolTip(const QString& text) {
  toolTip = text;
  for (const QPointer<OBSHotkeyEdit>& edit : edits)
    if (edit) edit->setToolTip(text);
}

void OBSHotkeyWidget::BindingsChanged(void* data, calldata_t* params) {
  // A call with no hotkey in its parameters is ignored.
  auto* key = static_cast<obs_hotkey_t*>(calldata_ptr(params, "key"));
  if (!key) return;
  // This runs on the libobs thread, so only the hotkey id is handed on, and HandleChangedBindings
  // runs on the widget's thread.
  QMetaObject::invokeMethod(static_cast<OBSHotkeyWidget*>(data), "HandleChangedBindings", Qt::AutoConnection,
                            Q_ARG(obs_hotkey_id, obs_hotkey_get_id(key)));
}

void OBSHotkeyWidget::HandleChangedBindings(obs_hotkey_id changedId) {
  // Changes to other hotkeys, and the signal raised by this widget's own Save, leave the rows
  // alone.
  if (ignoreChangedBindings || changedId != id) return;
  struct Collect {
    obs_hotkey_id id;
    std::vector<obs_key_combination_t> combinations;
  } collect{id, {}};
  // Every binding is enumerated and only those of this id are kept, in enumeration order;
  // returning true keeps the enumeration going.
  obs_enum_hotkey_bindings(
      [](void* data, size_t, obs_hotkey_binding_t* binding) {
        auto* collect = static_cast<Collect*>(data);
        if (obs_hotkey_binding_get_hotkey_id(binding) == collect->id)
          collect->combinations.push_back(obs_hotkey_binding_get_key_combination(binding));
        return true;
      },
      &collect);
  while (!edits.empty()) RemoveEdit(edits.size() - 1, false);
  // The rows were removed from the end with signal false, so the rebuild neither sets changed nor
  // emits KeyChanged; SetKeyCombinations then adds at least one row.
  SetKeyCombinations(collect.combinations);
}

void OBSHotkeyWidget::enterEvent(QEvent* event) {
  // Without a label the base handling runs; with one, hovering the widget highlights its label and
  // the label's partner.
  if (!label) {
    QWidget::enterEvent(event);
    return;
  }
  event->accept();
  label->highlightPair(true);
}

void OBSHotkeyWidget::leaveEvent(QEvent* event) {
  if (!label) {
    QWidget::leaveEvent(event);
    return;
  }
  event->accept();
  label->highlightPair(false);
}
