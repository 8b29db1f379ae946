/*
 * Shows and edits the filters of one libobs source in a dialog built in code. Filters with audio
 * or async output go to the async list, and the rest to the effect list. User actions (add,
 * remove, move, rename) change the source through libobs. The lists follow only when the source's
 * filter_add, filter_remove and reorder_filters signals come back, posted from the signalling
 * thread to the UI thread. Selecting a row shows that filter's properties view on the right, and
 * video sources get a preview drawn by a display callback on the graphics thread.
 */
#include "OBSBasicFilters.h"

#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

#include "FocusList.h"
#include "ISourceDialogsHost.h"
#include "ListHelpers.h"
#include "NameDialog.h"
#include "OBSQTDisplay.h"
#include "ObsMetaTypes.h"
#include "SourceDialogBoxes.h"
#include "SourcePreview.h"
#include "SourceSettings.h"
#include "VisibilityItemDelegate.h"
#include "WidgetsHost.h"
#include "base/happens_before.h"
#include "properties-view.hpp"

namespace {
// A filter or source with either bit counts as async; filter types with neither are the effect
// filters.
constexpr uint32_t kAsyncBits = OBS_SOURCE_AUDIO | OBS_SOURCE_ASYNC;

bool IsAsyncFilter(obs_source_t* filter) { return (obs_source_get_output_flags(filter) & kAsyncBits) != 0; }

OBSSource ItemFilter(QListWidgetItem* item) {
  // Each row keeps its filter as an OBSSource in Qt::UserRole, so the row holds a reference to it;
  // a null item gives a null source.
  return item ? item->data(Qt::UserRole).value<OBSSource>() : OBSSource();
}

QString FiltersTitle(const char* name) {
  // The title template names the source at %1; a null name leaves it empty.
  QString title = WidgetsText("Basic.Filters.Title");
  title.replace("%1", QString::fromUtf8(name ? name : ""));
  return title;
}

QPushButton* SmallButton(QWidget* parent, const char* name, const char* icon, const char* theme) {
  auto* button = new QPushButton(parent);
  // Object names matter: connectSlotsByName in BuildForm ties each button to the on_<name>_clicked
  // slot of that name.
  button->setObjectName(name);
  button->setMaximumSize(22, 22);
  button->setIcon(QIcon(QString::fromUtf8(icon)));
  button->setProperty("themeID", QString::fromUtf8(theme));
  button->setFlat(true);
  return button;
}

// One column of the form: label, list and the four buttons.
QWidget* FilterColumn(QWidget* parent, const char* widgetName, const char* labelName, const char* labelKey,
                      const char* listName, const char* rowName, const char* rowLayoutName, const char* add,
                      const char* remove, const char* up, const char* down, QLabel*& label, FocusList*& list) {
  auto* column = new QWidget(parent);
  column->setObjectName(widgetName);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  label = new QLabel(WidgetsText(labelKey), column);
  label->setObjectName(labelName);
  layout->addWidget(label);
  list = new FocusList(column);
  list->setObjectName(listName);
  // Right clicks reach the on_<list>_customContextMenuRequested slots through this policy.
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(list);
  auto* row = new QWidget(column);
  row->setObjectName(rowName);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setObjectName(rowLayoutName);
  rowLayout->setSpacing(4);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->addWidget(SmallButton(row, add, ":/res/images/add.png", "addIconSmall"));
  rowLayout->addWidget(SmallButton(row, remove, ":/res/images/list_remove.png", "removeIconSmall"));
  rowLayout->addWidget(SmallButton(row, up, ":/res/images/up.png", "upArrowIconSmall"));
  rowLayout->addWidget(SmallButton(row, down, ":/res/images/down.png", "downArrowIconSmall"));
  rowLayout->addStretch(1);
  layout->addWidget(row);
  return column;
}
}  // namespace

OBSBasicFilters::OBSBasicFilters(QWidget* parent, OBSSource source_)
    : QDialog(nullptr), main(SourceDialogsHostOf(parent)), source(std::move(source_)) {
  // Lets OBSSource travel in QVariant item data and in queued calls.
  RegisterObsMetaTypes();
  signal_handler_t* handler = obs_source_get_signal_handler(source);
  // These callbacks come from libobs threads and post their work to this dialog; the destructor
  // disconnects them.
  addSignal.Connect(handler, "filter_add", OBSBasicFilters::OBSSourceFilterAdded, this);
  removeSignal.Connect(handler, "filter_remove", OBSBasicFilters::OBSSourceFilterRemoved, this);
  reorderSignal.Connect(handler, "reorder_filters", OBSBasicFilters::OBSSourceReordered, this);
  removeSourceSignal.Connect(handler, "remove", OBSBasicFilters::SourceRemoved, this);
  renameSourceSignal.Connect(handler, "rename", OBSBasicFilters::SourceRenamed, this);

  // The form is built before the lists are filled, since UpdateFilters adds rows to them.
  BuildForm();
  if (source)
    UpdateFilters();

  asyncFilters->setItemDelegate(new VisibilityItemDelegate(asyncFilters));
  effectFilters->setItemDelegate(new VisibilityItemDelegate(effectFilters));

  setWindowTitle(FiltersTitle(obs_source_get_name(source)));
  InstallShortcutFilter(this);

  // A rename typed into a row ends here when its editor closes.
  connect(asyncFilters->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          &OBSBasicFilters::AsyncFilterNameEdited);
  connect(effectFilters->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          &OBSBasicFilters::EffectFilterNameEdited);

  const uint32_t flags = obs_source_get_output_flags(source);
  // Sources without audio or async output have no async column.
  if ((flags & kAsyncBits) == 0) {
    asyncWidget->setVisible(false);
    separatorLine->setVisible(false);
  }
  // With no video output, the effect column goes and the async column is labelled as audio
  // filters. A video source whose only async bit is audio gets the same label, with both columns
  // shown.
  if ((flags & OBS_SOURCE_VIDEO) == 0) {
    effectWidget->setVisible(false);
    separatorLine->setVisible(false);
    asyncLabel->setText(WidgetsText("Basic.Filters.AudioFilters"));
  } else if ((flags & kAsyncBits) == OBS_SOURCE_AUDIO) {
    asyncLabel->setText(WidgetsText("Basic.Filters.AudioFilters"));
  }

  const obs_source_type type = obs_source_get_type(source);
  if ((type == OBS_SOURCE_TYPE_INPUT || type == OBS_SOURCE_TYPE_SCENE) && (flags & OBS_SOURCE_VIDEO) != 0) {
    // The preview is drawn only for inputs and scenes with video. The drawing flag stops the
    // callback from being added twice if the display is created again.
    connect(preview, &OBSQTDisplay::DisplayCreated, this, [this](OBSQTDisplay* display) {
      if (drawing || !display->GetDisplay())
        return;
      obs_display_add_draw_callback(display->GetDisplay(), OBSBasicFilters::DrawPreview, this);
      drawing = true;
    });
  }
}

void OBSBasicFilters::BuildForm() {
  setObjectName("OBSBasicFilters");
  resize(720, 560);
  auto* outer = new QVBoxLayout(this);
  outer->setObjectName("verticalLayout");
  auto* columns = new QHBoxLayout();
  columns->setObjectName("horizontalLayout");
  outer->addLayout(columns);

  auto* left = new QVBoxLayout();
  left->setObjectName("verticalLayout_2");
  // The object names passed here are the ones the on_… slots are matched against.
  asyncWidget = FilterColumn(this, "asyncWidget", "asyncLabel", "Basic.Filters.AsyncFilters", "asyncFilters", "widget",
                             "horizontalLayout_4", "addAsyncFilter", "removeAsyncFilter", "moveAsyncFilterUp",
                             "moveAsyncFilterDown", asyncLabel, asyncFilters);
  left->addWidget(asyncWidget);
  auto* line = new QFrame(this);
  line->setObjectName("separatorLine");
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  separatorLine = line;
  left->addWidget(line);
  QLabel* effectLabel = nullptr;
  effectWidget = FilterColumn(this, "effectWidget", "label_2", "Basic.Filters.EffectFilters", "effectFilters",
                              "widget_2", "horizontalLayout_6", "addEffectFilter", "removeEffectFilter",
                              "moveEffectFilterUp", "moveEffectFilterDown", effectLabel, effectFilters);
  left->addWidget(effectWidget);
  // The filter columns take one part of the width and the preview side two.
  columns->addLayout(left, 1);

  auto* right = new QVBoxLayout();
  right->setObjectName("rightContainerLayout");
  // rightLayout receives the properties view, above the preview.
  rightLayout = new QVBoxLayout();
  rightLayout->setObjectName("rightLayout");
  right->addLayout(rightLayout);
  preview = new OBSQTDisplay(this, Qt::WindowFlags(), 0xF8F8F8);
  preview->setObjectName("preview");
  preview->setMinimumSize(24, 24);
  preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  right->addWidget(preview, 1);
  columns->addLayout(right, 2);

  auto* bottom = new QHBoxLayout();
  bottom->setObjectName("horizontalLayout_2");
  bottom->addStretch(1);
  auto* closeButton = new QPushButton(WidgetsText("Close"), this);
  closeButton->setObjectName("close");
  connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
  bottom->addWidget(closeButton);
  outer->addLayout(bottom);

  // Links every on_<object>_<signal> slot to the widgets built above, so it must run after they
  // exist.
  QMetaObject::connectSlotsByName(this);
}

OBSBasicFilters::~OBSBasicFilters() {
  // The graphics thread must be done with this window before any of it goes.
  StopDrawing();
  ClearLists();
  addSignal.Disconnect();
  removeSignal.Disconnect();
  reorderSignal.Disconnect();
  removeSourceSignal.Disconnect();
  renameSourceSignal.Disconnect();
  delete view;
  view = nullptr;
  source = nullptr;
}

void OBSBasicFilters::StopDrawing() {
  // The callback is removed only if it was added and the display still exists; drawing is cleared
  // either way.
  if (drawing && preview->GetDisplay())
    obs_display_remove_draw_callback(preview->GetDisplay(), OBSBasicFilters::DrawPreview, this);
  drawing = false;
}

void OBSBasicFilters::Init() { show(); }

QListWidget* OBSBasicFilters::AsyncList() const { return asyncFilters; }
QListWidget* OBSBasicFilters::EffectList() const { return effectFilters; }
QListWidget* OBSBasicFilters::FilterList() const {
  // A video source's filters are in its effect list; any other source's are in the async list.
  return (obs_source_get_output_flags(source) & OBS_SOURCE_VIDEO) ? effectFilters : asyncFilters;
}

void OBSBasicFilters::ClearLists() {
  ClearListItems(asyncFilters);
  ClearListItems(effectFilters);
}

void OBSBasicFilters::UpdateFilters() {
  if (!source)
    return;
  // Rebuilds both lists in libobs filter order.
  ClearLists();
  obs_source_enum_filters(
      source,
      [](obs_source_t*, obs_source_t* filter, void* param) {
        static_cast<OBSBasicFilters*>(param)->AddFilter(OBSSource(filter));
      },
      this);
  if (main)
    main->SaveProject();
}

void OBSBasicFilters::AddFilter(OBSSource filter) {
  if (!filter)
    return;
  // The list is picked by the filter's own flags, as in ReorderFilters.
  QListWidget* list = IsAsyncFilter(filter) ? asyncFilters : effectFilters;
  auto* item = new QListWidgetItem();
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  item->setData(Qt::UserRole, QVariant::fromValue(filter));
  list->addItem(item);
  // The new row becomes current, which shows its properties through the currentRowChanged slots.
  list->setCurrentItem(item);
  SetupVisibilityItem(list, item, filter);
}

void OBSBasicFilters::RemoveFilter(OBSSource filter) {
  // Both lists are searched, since the filter's list is not known here.
  for (QListWidget* list : {static_cast<QListWidget*>(asyncFilters), static_cast<QListWidget*>(effectFilters)}) {
    for (int i = 0; i < list->count(); i++) {
      QListWidgetItem* item = list->item(i);
      if (ItemFilter(item) == filter) {
        DeleteListItem(list, item);
        if (main)
          main->SaveProject();
        return;
      }
    }
  }
  // The project is saved even when no row matched.
  if (main)
    main->SaveProject();
}

// Each filter's row in its own list is its order among filters of the same kind in libobs. With
// effect A, async B and effect C, A goes to effect row 0, B to async row 0 and C to effect row 1.
void OBSBasicFilters::ReorderFilters() {
  struct Counters {
    OBSBasicFilters* window;
    size_t async = 0;
    size_t effect = 0;
  } counters{this};
  obs_source_enum_filters(
      source,
      [](obs_source_t*, obs_source_t* filter, void* param) {
        auto* c = static_cast<Counters*>(param);
        if (IsAsyncFilter(filter))
          c->window->ReorderFilter(c->window->asyncFilters, filter, c->async++);
        else
          c->window->ReorderFilter(c->window->effectFilters, filter, c->effect++);
      },
      &counters);
}

void OBSBasicFilters::ReorderFilter(QListWidget* list, obs_source_t* filter, size_t index) {
  for (int i = 0; i < list->count(); i++) {
    if (ItemFilter(list->item(i)) != filter)
      continue;
    // Already in place; nothing to do.
    if (size_t(i) == index)
      return;
    const bool wasCurrent = list->currentRow() == i;
    QListWidgetItem* item = TakeListItem(list, i);
    list->insertItem(int(index), item);
    // The moved row's visibility widget is set up again after the row was taken out and
    // reinserted.
    SetupVisibilityItem(list, item, filter);
    // The selection follows the moved filter.
    if (wasCurrent)
      list->setCurrentRow(int(index));
    return;
  }
}

QMenu* OBSBasicFilters::CreateAddFilterPopupMenu(bool async) {
  const uint32_t sourceFlags = obs_source_get_output_flags(source);
  auto* popup = new QMenu(WidgetsText("Add"), this);
  const char* type = nullptr;
  bool any = false;
  for (size_t i = 0; obs_enum_filter_types(i, &type); i++) {
    const uint32_t typeFlags = obs_get_source_output_flags(type);
    bool offered;
    // An async type is offered only to a source with async bits, and a type with video output only
    // to a source with video. For an audio-only source, an async type with video output is left
    // out.
    if (async) {
      offered = (typeFlags & kAsyncBits) != 0 && (sourceFlags & kAsyncBits) != 0 &&
                !((sourceFlags & OBS_SOURCE_VIDEO) == 0 && (typeFlags & OBS_SOURCE_VIDEO) != 0);
    } else {
      // Effect types are those without audio or async bits, whatever the source.
      offered = (typeFlags & kAsyncBits) == 0;
    }
    if (!offered)
      continue;
    const char* name = obs_source_get_display_name(type);
    // The display name falls back to the type id; the id goes in the action's data for
    // AddFilterFromAction.
    auto* action = new QAction(QString::fromUtf8(name ? name : type), this);
    action->setData(QString::fromUtf8(type));
    connect(action, &QAction::triggered, this, &OBSBasicFilters::AddFilterFromAction);
    popup->addAction(action);
    any = true;
  }
  // An empty menu is not returned; callers then show nothing or leave out the submenu.
  if (!any) {
    delete popup;
    return nullptr;
  }
  return popup;
}

void OBSBasicFilters::AddNewFilter(const char* type) {
  if (!type || !*type)
    return;
  // Asks again after an empty or taken name; cancelling the dialog ends without adding.
  for (;;) {
    std::string name;
    const char* display = obs_source_get_display_name(type);
    if (!NameDialog::AskForName(this, WidgetsText("Basic.Filters.AddFilter.Title"),
                                WidgetsText("Basic.FIlters.AddFilter.Text"), name,
                                QString::fromUtf8(display ? display : type)))
      return;
    if (name.empty()) {
      SourceDialogInformation(this, "NoNameEntered.Title", "NoNameEntered.Text");
      continue;
    }
    // The name must be unique among this source's filters.
    OBSSourceAutoRelease existing = obs_source_get_filter_by_name(source, name.c_str());
    if (existing) {
      SourceDialogInformation(this, "NameExists.Title", "NameExists.Text");
      continue;
    }
    // The row appears through the filter_add signal, not here. The auto-release drops the creation
    // reference once the source holds the filter, and a failed creation adds nothing.
    OBSSourceAutoRelease filter = obs_source_create(type, name.c_str(), nullptr, nullptr);
    if (filter)
      obs_source_filter_add(source, filter);
    return;
  }
}

void OBSBasicFilters::AddFilterFromAction() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action)
    return;
  const std::string type = action->data().toString().toStdString();
  AddNewFilter(type.c_str());
}

void OBSBasicFilters::on_addAsyncFilter_clicked() {
  // The menu lives until the dialog goes, as its child.
  if (QMenu* popup = CreateAddFilterPopupMenu(true))
    popup->exec(QCursor::pos());
}

void OBSBasicFilters::on_addEffectFilter_clicked() {
  if (QMenu* popup = CreateAddFilterPopupMenu(false))
    popup->exec(QCursor::pos());
}

void OBSBasicFilters::RemoveCurrent(QListWidget* list) {
  OBSSource filter = ItemFilter(list->currentItem());
  if (!filter)
    return;
  QString text = WidgetsText("ConfirmRemove.Text");
  text.replace("$1", QString::fromUtf8(obs_source_get_name(filter)));
  // The row leaves the list through the filter_remove signal.
  if (SourceDialogConfirm(this, "ConfirmRemove.Title", text))
    obs_source_filter_remove(source, filter);
}

void OBSBasicFilters::on_removeAsyncFilter_clicked() { RemoveCurrent(asyncFilters); }
void OBSBasicFilters::on_removeEffectFilter_clicked() { RemoveCurrent(effectFilters); }

void OBSBasicFilters::MoveCurrent(QListWidget* list, obs_order_movement movement) {
  OBSSource filter = ItemFilter(list->currentItem());
  // libobs moves the filter, and the reorder_filters signal then moves the row.
  if (filter)
    obs_source_filter_set_order(source, filter, movement);
}

void OBSBasicFilters::on_moveAsyncFilterUp_clicked() { MoveCurrent(asyncFilters, OBS_ORDER_MOVE_UP); }
void OBSBasicFilters::on_moveAsyncFilterDown_clicked() { MoveCurrent(asyncFilters, OBS_ORDER_MOVE_DOWN); }
void OBSBasicFilters::on_moveEffectFilterUp_clicked() { MoveCurrent(effectFilters, OBS_ORDER_MOVE_UP); }
void OBSBasicFilters::on_moveEffectFilterDown_clicked() { MoveCurrent(effectFilters, OBS_ORDER_MOVE_DOWN); }

void OBSBasicFilters::on_asyncFilters_currentRowChanged(int row) { UpdatePropertiesView(row, true); }
void OBSBasicFilters::on_effectFilters_currentRowChanged(int row) { UpdatePropertiesView(row, false); }
void OBSBasicFilters::on_asyncFilters_GotFocus() { UpdatePropertiesView(asyncFilters->currentRow(), true); }
void OBSBasicFilters::on_effectFilters_GotFocus() { UpdatePropertiesView(effectFilters->currentRow(), false); }

void OBSBasicFilters::UpdatePropertiesView(int row, bool async) {
  // Any earlier view is deleted first, so at most one view shows; row -1 leaves none.
  if (view) {
    delete view;
    view = nullptr;
  }
  QListWidget* list = async ? asyncFilters : effectFilters;
  if (row == -1)
    return;
  OBSSource filter = ItemFilter(list->item(row));
  if (!filter)
    return;
  OBSDataAutoRelease settings = obs_source_get_settings(filter);
  // The view reloads its properties through obs_source_properties, cast to the view's callback
  // type.
  view = new OBSPropertiesView(settings.Get(), filter.Get(),
                               reinterpret_cast<PropertiesReloadCallback>(obs_source_properties),
                               UpdateSourceSettingsOf);
  view->setMaximumHeight(250);
  view->setMinimumHeight(150);
  rightLayout->addWidget(view);
  view->show();
}

void OBSBasicFilters::CustomContextMenu(const QPoint& pos, bool async) {
  QListWidget* list = async ? asyncFilters : effectFilters;
  QListWidgetItem* item = list->itemAt(pos);
  QMenu popup(window());
  // The Add submenu is a child of the dialog, so it stays valid after this local menu goes.
  if (QMenu* addMenu = CreateAddFilterPopupMenu(async))
    popup.addMenu(addMenu);
  // Rename and Remove appear only over a row, but they act on the list's current row.
  if (item) {
    popup.addSeparator();
    popup.addAction(WidgetsText("Rename"), this,
                    async ? &OBSBasicFilters::RenameAsyncFilter : &OBSBasicFilters::RenameEffectFilter);
    popup.addAction(WidgetsText("Remove"), this,
                    async ? &OBSBasicFilters::on_removeAsyncFilter_clicked
                          : &OBSBasicFilters::on_removeEffectFilter_clicked);
  }
  popup.exec(QCursor::pos());
}

void OBSBasicFilters::on_asyncFilters_customContextMenuRequested(const QPoint& pos) { CustomContextMenu(pos, true); }
void OBSBasicFilters::on_effectFilters_customContextMenuRequested(const QPoint& pos) {
  CustomContextMenu(pos, false);
}

void OBSBasicFilters::RenameAsyncFilter() { EditItem(asyncFilters->currentItem(), true); }
void OBSBasicFilters::RenameEffectFilter() { EditItem(effectFilters->currentItem(), false); }

void OBSBasicFilters::EditItem(QListWidgetItem* item, bool async) {
  OBSSource filter = ItemFilter(item);
  if (!filter)
    return;
  QListWidget* list = async ? asyncFilters : effectFilters;
  // The row normally shows a widget and no text. So its name is put in for the editor and the row
  // made editable just for editItem, then the old flags go back.
  const Qt::ItemFlags flags = item->flags();
  item->setText(QString::fromUtf8(obs_source_get_name(filter)));
  item->setFlags(flags | Qt::ItemIsEditable);
  list->removeItemWidget(item);
  list->editItem(item);
  item->setFlags(flags);
}

void OBSBasicFilters::AsyncFilterNameEdited(QWidget* editor, QAbstractItemDelegate::EndEditHint) {
  FilterNameEdited(editor, asyncFilters);
}

void OBSBasicFilters::EffectFilterNameEdited(QWidget* editor, QAbstractItemDelegate::EndEditHint) {
  FilterNameEdited(editor, effectFilters);
}

void OBSBasicFilters::FilterNameEdited(QWidget* editor, QListWidget* list) {
  QListWidgetItem* item = list->currentItem();
  OBSSource filter = ItemFilter(item);
  auto* edit = qobject_cast<QLineEdit*>(editor);
  if (!filter || !edit)
    return;
  // Leading and trailing spaces are dropped before comparing.
  const std::string name = edit->text().trimmed().toUtf8().toStdString();
  const char* previous = obs_source_get_name(filter);
  const std::string previousName = previous ? previous : "";
  const bool same = name == previousName;
  // The lookup is skipped when the name did not change, so keeping a name is not taken as a clash.
  OBSSourceAutoRelease existing = same ? nullptr : obs_source_get_filter_by_name(source, name.c_str());

  // A clash, an empty name or no change restores the old text; only the first two tell the user.
  if (existing || name.empty() || same) {
    item->setText(QString::fromStdString(previousName));
    if (existing) {
#ifdef SORVI_LIVE_BUILD
      // In the live build, the message box has no parent.
      SourceDialogInformation(nullptr, "NameExists.Title", "NameExists.Text");
#else
      SourceDialogInformation(window(), "NameExists.Title", "NameExists.Text");
#endif
    } else if (name.empty()) {
#ifdef SORVI_LIVE_BUILD
      SourceDialogInformation(nullptr, "NoNameEntered.Title", "NoNameEntered.Text");
#else
      SourceDialogInformation(window(), "NoNameEntered.Title", "NoNameEntered.Text");
#endif
    }
  } else {
    item->setText(QString::fromStdString(name));
    obs_source_set_name(filter, name.c_str());
  }
  // The text is cleared again and the row's widget rebuilt to show the name.
  item->setText(QString());
  SetupVisibilityItem(list, item, filter);
}

void OBSBasicFilters::closeEvent(QCloseEvent* event) {
  QDialog::closeEvent(event);
  // Only a close that went through saves the collection.
  if (event->isAccepted() && main)
    main->SaveProject();
}

// Runs on the graphics thread for each frame of the preview display; framesDrawn counts them.
void OBSBasicFilters::DrawPreview(void* data, uint32_t cx, uint32_t cy) {
  auto* window = static_cast<OBSBasicFilters*>(data);
  DrawSourcePreview(window->source, cx, cy);
  window->framesDrawn++;
}

// The filter's reference crosses to the UI thread in Qt's posted-event queue,
// hence the marks (base::HandedOver).
void OBSBasicFilters::OBSSourceFilterAdded(void* data, calldata_t* params) {
  auto* window = static_cast<OBSBasicFilters*>(data);
  // Wrapping the pointer takes a reference, so the filter stays alive until the posted call has
  // run.
  OBSSource filter(static_cast<obs_source_t*>(calldata_ptr(params, "filter")));
  QMetaObject::invokeMethod(window, base::HandedOver([window, filter] { window->AddFilter(filter); }));
}

void OBSBasicFilters::OBSSourceFilterRemoved(void* data, calldata_t* params) {
  auto* window = static_cast<OBSBasicFilters*>(data);
  OBSSource filter(static_cast<obs_source_t*>(calldata_ptr(params, "filter")));
  QMetaObject::invokeMethod(window, base::HandedOver([window, filter] { window->RemoveFilter(filter); }));
}

void OBSBasicFilters::OBSSourceReordered(void* data, calldata_t*) {
  // Called by name, so ReorderFilters must be a slot or invokable; the call is queued when libobs
  // signals from another thread.
  QMetaObject::invokeMethod(static_cast<OBSBasicFilters*>(data), "ReorderFilters");
}

void OBSBasicFilters::SourceRemoved(void* data, calldata_t*) {
  // A removed source closes its filters dialog.
  QMetaObject::invokeMethod(static_cast<OBSBasicFilters*>(data), "close");
}

void OBSBasicFilters::SourceRenamed(void* data, calldata_t* params) {
  // The title is built on the signalling thread, and only the string crosses to the UI thread.
  const QString title = FiltersTitle(calldata_string(params, "new_name"));
  QMetaObject::invokeMethod(static_cast<OBSBasicFilters*>(data), "setWindowTitle", Q_ARG(QString, title));
}
