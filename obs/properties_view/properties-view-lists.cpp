// Lists and editable lists of the properties view.
#include "properties-view.hpp"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "EditableItemDialog.h"
#include "PropertiesViewStyles.h"
#include "PropertiesViewText.h"
#include "SourceSettings.h"

using properties_view::Text;

namespace {

// Null C strings from libobs become an empty QString.
QString Utf8(const char* text) { return QString::fromUtf8(text ? text : ""); }

// Adds item `idx` of a list property with its value as item data: qlonglong, double or QByteArray
// by format. Any other format leaves the data invalid.
void AddComboItem(QComboBox* combo, obs_property_t* prop, obs_combo_format format, size_t idx) {
  const char* name = obs_property_list_item_name(prop, idx);
  QVariant var;

  if (format == OBS_COMBO_FORMAT_INT)
    var = QVariant::fromValue<qlonglong>(obs_property_list_item_int(prop, idx));
  else if (format == OBS_COMBO_FORMAT_FLOAT)
    var = QVariant::fromValue<double>(obs_property_list_item_float(prop, idx));
  else if (format == OBS_COMBO_FORMAT_STRING)
    var = QByteArray(obs_property_list_item_string(prop, idx));

  combo->addItem(Utf8(name), var);

  if (!obs_property_list_item_disabled(prop, idx))
    return;

  // findText returns the first item with this exact name, so the flags go to that item.
  const int index = combo->findText(Utf8(name), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0)
    return;
  // Flags can be cleared only when the model is a QStandardItemModel. NoItemFlags makes the item
  // unselectable, and AddList reads exactly that value back for its warning.
  if (auto* model = qobject_cast<QStandardItemModel*>(combo->model())) {
    if (QStandardItem* item = model->item(index))
      item->setFlags(Qt::NoItemFlags);
  }
}

// The stored value as the text the list compares with its items.
QString ValueText(obs_data_t* data, const char* name, obs_combo_format format, bool autoselect) {
  switch (format) {
    case OBS_COMBO_FORMAT_INT:
      return QString::number(autoselect ? obs_data_get_autoselect_int(data, name) : obs_data_get_int(data, name));
    // Six fixed decimals, parsed back in FindItemByValue: a stored 0.1 becomes "0.100000", which
    // equals an item of 0.1. Values that differ only beyond six decimals do not match.
    case OBS_COMBO_FORMAT_FLOAT:
      return QString::number(autoselect ? obs_data_get_autoselect_double(data, name)
                                        : obs_data_get_double(data, name),
                             'f', 6);
    case OBS_COMBO_FORMAT_STRING:
      return Utf8(autoselect ? obs_data_get_autoselect_string(data, name) : obs_data_get_string(data, name));
    default:
      return QString();
  }
}

// Index of the first item whose data reads as the same value as `text`.
int FindItemByValue(QComboBox* combo, obs_combo_format format, const QString& text) {
  for (int i = 0; i < combo->count(); ++i) {
    const QVariant data = combo->itemData(i);
    // Items with invalid data, as produced for an unknown format, never match.
    if (!data.isValid())
      continue;
    bool ok = false;
    if (format == OBS_COMBO_FORMAT_INT) {
      const qlonglong value = text.toLongLong(&ok);
      if (ok && data.toLongLong() == value)
        return i;
    } else if (format == OBS_COMBO_FORMAT_FLOAT) {
      const double value = text.toDouble(&ok);
      if (ok && data.toDouble() == value)
        return i;
    } else if (format == OBS_COMBO_FORMAT_STRING) {
      // String items hold UTF-8 bytes, compared as text and case-sensitively.
      if (QString::fromUtf8(data.toByteArray()) == text)
        return i;
    }
  }
  // -1 when no item matches, including for an empty combo.
  return -1;
}

#ifdef SORVI_LIVE_BUILD
// The popup list of the live build's combo boxes. Its margins go on again
// after every (re)polish, since polishing by a style sheet sets a scroll
// area's margins from the sheet's box.
class LivePopupListView : public QListView {
 public:
  // Margins are applied at construction too, before any polish arrives.
  explicit LivePopupListView(QWidget* parent) : QListView(parent) { ApplyMargins(); }

 protected:
  bool event(QEvent* e) override {
    const bool handled = QListView::event(e);
    if (e->type() == QEvent::Polish || e->type() == QEvent::StyleChange)
      ApplyMargins();
    return handled;
  }

 private:
  // Set only when they differ, so repeated polish events leave equal margins alone.
  void ApplyMargins() {
    const int m = properties_view::live::kListPopupMargin;
    if (contentsMargins() != QMargins(m, m, m, m))
      setContentsMargins(m, m, m, m);
  }
};

void StyleLiveCombo(QComboBox* combo) {
  // The combo takes ownership of the view.
  combo->setView(new LivePopupListView(combo));
  combo->setFixedHeight(properties_view::live::kListComboHeight);
  combo->setStyleSheet(properties_view::live::kListComboStyle);
}
#endif

}  // namespace

// Fills a combo with the property's items and selects the stored value. Editable lists are
// returned through NewWidget with editTextChanged as their change signal. Other lists are
// registered with a WidgetInfo reporting index changes.
QWidget* OBSPropertiesView::AddList(obs_property_t* prop, bool& warning) {
  const char* name = obs_property_name(prop);
  auto* combo = new QComboBox();
  const obs_combo_type listType = obs_property_list_type(prop);
  const obs_combo_format format = obs_property_list_format(prop);
  const size_t count = obs_property_list_item_count(prop);

  for (size_t i = 0; i < count; ++i)
    AddComboItem(combo, prop, format, i);

  if (listType == OBS_COMBO_TYPE_EDITABLE)
    combo->setEditable(true);
#ifdef SORVI_LIVE_BUILD
  StyleLiveCombo(combo);
#endif

  const QString value = ValueText(settings, name, format, false);

  // An editable string list shows the stored text as typed, whether or not it is one of the items.
  if (format == OBS_COMBO_FORMAT_STRING && listType == OBS_COMBO_TYPE_EDITABLE) {
    combo->lineEdit()->setText(value);
    return NewWidget(prop, combo, SIGNAL(editTextChanged(const QString&)));
  }

  const int idx = FindItemByValue(combo, format, value);

  if (listType == OBS_COMBO_TYPE_EDITABLE)
    return NewWidget(prop, combo, SIGNAL(editTextChanged(const QString&)));

  if (idx != -1)
    combo->setCurrentIndex(idx);

  // When the source's autoselect value is a different item, the selected item's text is rebuilt
  // from the AutoSelectFormat text, with the selected item's text as its first argument and the
  // autoselected item's text as its second.
  if (idx != -1 && obs_data_has_autoselect_value(settings, name)) {
    const QString autoselect = ValueText(settings, name, format, true);
    const int id = FindItemByValue(combo, format, autoselect);
    if (id != -1 && id != idx) {
      const QString actual = combo->itemText(id);
      const QString selected = combo->itemText(idx);
      const QString combined = Text("Basic.PropertiesWindow.AutoSelectFormat");
      combo->setItemText(idx, combined.arg(selected, actual));
    }
  }

  QAbstractItemModel* model = combo->model();
  // The warning means the stored value is an item that the property lists as disabled.
  warning = idx != -1 && model->flags(model->index(idx, 0)) == Qt::NoItemFlags;

  auto* info = new WidgetInfo(this, prop, combo);
  // ControlChanged runs for every index change, including the programmatic one below.
  connect(combo, SIGNAL(currentIndexChanged(int)), info, SLOT(ControlChanged()));
  children.emplace_back(info);

  // A stored value that is not offered: the combo shows its first item, so
  // that is what the settings get.
  if (idx == -1)
    info->ControlChanged();

  return combo;
}

// Copies the combo's value into the view's settings by format. An editable list stores its current
// text: for INT a non-numeric text converts to 0, and for FLOAT to 0.0.
void WidgetInfo::ListChanged(const char* setting) {
  auto* combo = static_cast<QComboBox*>(widget);
  const obs_combo_format format = obs_property_list_format(property);
  const obs_combo_type listType = obs_property_list_type(property);
  QVariant data;

  if (listType == OBS_COMBO_TYPE_EDITABLE) {
    data = combo->currentText().toUtf8();
  } else {
    const int index = combo->currentIndex();
    // No current item, as in an empty list, leaves the setting untouched.
    if (index == -1)
      return;
    data = combo->itemData(index);
  }

  switch (format) {
    case OBS_COMBO_FORMAT_INT:
      obs_data_set_int(view->settings, setting, data.toLongLong());
      break;
    case OBS_COMBO_FORMAT_FLOAT:
      obs_data_set_double(view->settings, setting, data.toDouble());
      break;
    case OBS_COMBO_FORMAT_STRING:
      obs_data_set_string(view->settings, setting, data.toByteArray().constData());
      break;
    default:
      break;
  }
}

// A flat button of at most 22x22 pixels, tagged with a themeID property, whose click calls
// `method` on `info`.
static void NewButton(QLayout* layout, WidgetInfo* info, const char* themeIcon, void (WidgetInfo::*method)()) {
  auto* button = new QPushButton();
  button->setProperty("themeID", themeIcon);
  button->setFlat(true);
  button->setMaximumSize(22, 22);
  button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);

  QObject::connect(button, &QPushButton::clicked, info, method);
  layout->addWidget(button);
}

// Rows come from the "value" string of each object in the stored array. No list signal is
// connected: the five buttons change the list and then rewrite the setting through
// EditableListChanged.
void OBSPropertiesView::AddEditableList(obs_property_t* prop, QFormLayout* layout, QLabel*& label) {
  const char* name = obs_property_name(prop);
  OBSDataArrayAutoRelease array = obs_data_get_array(settings, name);
  auto* list = new QListWidget();
  const size_t count = obs_data_array_count(array);

  // Sorting stays off so the rows keep the array's order, which the move buttons change.
  list->setSortingEnabled(false);
  // Several rows can be selected at once for removal and moving.
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);

  for (size_t i = 0; i < count; ++i) {
    OBSDataAutoRelease item = obs_data_array_item(array, i);
    list->addItem(Utf8(obs_data_get_string(item, "value")));
  }

  auto* info = new WidgetInfo(this, prop, list);

  auto* sideLayout = new QVBoxLayout();
  NewButton(sideLayout, info, "addIconSmall", &WidgetInfo::EditListAdd);
  NewButton(sideLayout, info, "removeIconSmall", &WidgetInfo::EditListRemove);
  NewButton(sideLayout, info, "configIconSmall", &WidgetInfo::EditListEdit);
  NewButton(sideLayout, info, "upArrowIconSmall", &WidgetInfo::EditListUp);
  NewButton(sideLayout, info, "downArrowIconSmall", &WidgetInfo::EditListDown);
  sideLayout->addStretch(0);

  auto* subLayout = new QHBoxLayout();
  subLayout->addWidget(list);
  subLayout->addLayout(sideLayout);

  children.emplace_back(info);

  label = new QLabel(Utf8(obs_property_description(prop)));
  layout->addRow(label, subLayout);
}

// Rebuilds the whole array from the rows in order, each row an object {"value": text}, and
// replaces the setting with it. Every add, remove, edit and move ends here.
void WidgetInfo::EditableListChanged() {
  const char* setting = obs_property_name(property);
  auto* list = static_cast<QListWidget*>(widget);
  OBSDataArrayAutoRelease array = obs_data_array_create();

  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    OBSDataAutoRelease arrayItem = obs_data_create();
    obs_data_set_string(arrayItem, "value", item->text().toUtf8().constData());
    obs_data_array_push_back(array, arrayItem);
  }

  obs_data_set_array(view->settings, setting, array);
  // Over a source the view edits a copy: the source's settings get the
  // array as well, still without an update.
  if (view->obj)
    StoreSourceSettings(static_cast<obs_source_t*>(view->obj), view->settings);
}

// Any type other than plain strings also accepts files.
static bool EditableListAllowsFiles(obs_property_t* prop) {
  return obs_property_editable_list_type(prop) != OBS_EDITABLE_LIST_TYPE_STRINGS;
}

// String-only lists go straight to the text dialog; the others offer files or a URL through a menu
// at the cursor.
void WidgetInfo::EditListAdd() {
  if (!EditableListAllowsFiles(property)) {
    EditListAddText();
    return;
  }

  // The menu lives on the stack and owns its actions. exec blocks until a choice is made or the
  // menu closes.
  QMenu popup(view->window());

  auto* addFiles = new QAction(Text("Basic.PropertiesWindow.AddFiles"), &popup);
  connect(addFiles, &QAction::triggered, this, &WidgetInfo::EditListAddFiles);
  popup.addAction(addFiles);

  auto* addURL = new QAction(Text("Basic.PropertiesWindow.AddURL"), &popup);
  connect(addURL, &QAction::triggered, this, &WidgetInfo::EditListAddText);
  popup.addAction(addURL);

  popup.exec(QCursor::pos());
}

void WidgetInfo::EditListAddText() {
  auto* list = static_cast<QListWidget*>(widget);
  const char* desc = obs_property_description(property);

  EditableItemDialog dialog(widget->window(), QString(), false);
  dialog.setWindowTitle(Text("Basic.PropertiesWindow.AddEditableListEntry").arg(Utf8(desc)));
  if (dialog.exec() == QDialog::Rejected)
    return;

  const QString text = dialog.GetText();
  // Cancelling or entering empty text adds nothing and leaves the settings as they were.
  if (text.isEmpty())
    return;

  list->addItem(text);
  EditableListChanged();
}

void WidgetInfo::EditListAddFiles() {
  auto* list = static_cast<QListWidget*>(widget);
  const char* desc = obs_property_description(property);
  const char* filter = obs_property_editable_list_filter(property);
  const char* default_path = obs_property_editable_list_default_path(property);

  const QString title = Text("Basic.PropertiesWindow.AddEditableListFiles").arg(Utf8(desc));
  const QStringList files =
      QFileDialog::getOpenFileNames(properties_view::MainWindowOrNull(), title, Utf8(default_path), Utf8(filter));
  // A cancelled dialog returns no files, so nothing changes.
  if (files.isEmpty())
    return;

  list->addItems(files);
  EditableListChanged();
}

void WidgetInfo::EditListRemove() {
  auto* list = static_cast<QListWidget*>(widget);
  const QList<QListWidgetItem*> items = list->selectedItems();
  // Deleting a QListWidgetItem also removes it from its list.
  for (QListWidgetItem* item : items)
    delete item;
  EditableListChanged();
}

void WidgetInfo::EditListEdit() {
  auto* list = static_cast<QListWidget*>(widget);
  const char* desc = obs_property_description(property);
  const char* filter = obs_property_editable_list_filter(property);
  const QList<QListWidgetItem*> selectedItems = list->selectedItems();

  if (selectedItems.isEmpty())
    return;

  // Only one item of the selection is edited, the first that selectedItems returns.
  QListWidgetItem* item = selectedItems.first();
  EditableItemDialog dialog(widget->window(), item->text(), EditableListAllowsFiles(property), filter);
  dialog.setWindowTitle(Text("Basic.PropertiesWindow.EditEditableListEntry").arg(Utf8(desc)));
  if (dialog.exec() == QDialog::Rejected)
    return;

  const QString text = dialog.GetText();
  if (text.isEmpty())
    return;

  item->setText(text);
  EditableListChanged();
}

// Walks the rows top to bottom and moves each selected item up one row, unless it is already
// packed against the top or against the row the previous selected item ended in (lastItemRow). For
// example, with rows 1 and 3 selected they move to 0 and 2; with rows 0 and 1 selected, both stay.
void WidgetInfo::EditListUp() {
  auto* list = static_cast<QListWidget*>(widget);
  int lastItemRow = -1;

  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    if (!item->isSelected())
      continue;

    const int row = list->row(item);
    if (row - 1 != lastItemRow) {
      lastItemRow = row - 1;
      list->takeItem(row);
      list->insertItem(lastItemRow, item);
      // The item is selected again so the selection follows it to its new row.
      item->setSelected(true);
    } else {
      lastItemRow = row;
    }
  }

  EditableListChanged();
}

// Mirror of EditListUp, walking bottom to top. For example, in five rows with rows 2 and 4
// selected, row 4 stays at the bottom and row 2 moves to 3.
void WidgetInfo::EditListDown() {
  auto* list = static_cast<QListWidget*>(widget);
  int lastItemRow = list->count();

  for (int i = list->count() - 1; i >= 0; --i) {
    QListWidgetItem* item = list->item(i);
    if (!item->isSelected())
      continue;

    const int row = list->row(item);
    if (row + 1 != lastItemRow) {
      lastItemRow = row + 1;
      list->takeItem(row);
      list->insertItem(lastItemRow, item);
      item->setSelected(true);
    } else {
      lastItemRow = row;
    }
  }

  EditableListChanged();
}
