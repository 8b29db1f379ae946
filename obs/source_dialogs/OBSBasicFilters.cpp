#include "OBSBasicFilters.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

#include "ListHelpers.h"
#include "VisibilityItemDelegate.h"
#include "WidgetsHost.h"

OBSBasicFilters::OBSBasicFilters(QWidget* parent, OBSSource source_) : QDialog(parent), source(std::move(source_)) {
  QString title = WidgetsText("Basic.Filters.Title");
  title.replace("%1", QString::fromUtf8(obs_source_get_name(source)));
  setWindowTitle(title);
  setObjectName("OBSBasicFilters");
  auto* layout = new QVBoxLayout(this);
  filters = new QListWidget(this);
  filters->setObjectName("effectFilters");
  filters->setItemDelegate(new VisibilityItemDelegate(filters));
  layout->addWidget(filters);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  InstallShortcutFilter(this);
}

OBSBasicFilters::~OBSBasicFilters() {
  addSignal.Disconnect();
  removeSignal.Disconnect();
  reorderSignal.Disconnect();
  ClearListItems(filters);
}

void OBSBasicFilters::Init() {
  signal_handler_t* handler = obs_source_get_signal_handler(source);
  addSignal.Connect(handler, "filter_add", OBSFiltersChanged, this);
  removeSignal.Connect(handler, "filter_remove", OBSFiltersChanged, this);
  reorderSignal.Connect(handler, "reorder_filters", OBSFiltersChanged, this);
  ReloadFilters();
  show();
}

void OBSBasicFilters::OBSFiltersChanged(void* data, calldata_t*) {
  QMetaObject::invokeMethod(static_cast<OBSBasicFilters*>(data), "ReloadFilters", Qt::QueuedConnection);
}

void OBSBasicFilters::ReloadFilters() {
  ClearListItems(filters);
  obs_source_enum_filters(
      source,
      [](obs_source_t*, obs_source_t* filter, void* param) {
        auto* list = static_cast<QListWidget*>(param);
        auto* row = new QListWidgetItem(QString::fromUtf8(obs_source_get_name(filter)));
        list->addItem(row);
        SetupVisibilityItem(list, row, filter);
      },
      filters);
}
