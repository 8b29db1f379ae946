// Stream page of the settings window: the service type and its settings in a
// properties view; saving installs a new service on the main window.
#include <obs.hpp>

#include <QComboBox>
#include <QLayout>

#include "properties-view.hpp"
#include "ui_OBSBasicSettings.h"
#include "window-basic-settings.hpp"

// Lists every registered service type, showing its display name or the id when there is no name,
// and storing the id as item data. It then selects the type of the main window's current service.
// Saving reads the id back from the item data.
void OBSBasicSettings::LoadServiceTypes() {
  const char* id = nullptr;
  for (size_t index = 0; obs_enum_service_types(index, &id); ++index) {
    const char* name = obs_service_get_display_name(id);
    ui->streamType->addItem(QString::fromUtf8(name ? name : id), QString::fromUtf8(id));
  }
  const char* type = obs_service_get_type(mainWindow->GetService());
  SelectComboItemByData(ui->streamType, QString::fromUtf8(type ? type : ""));
}

// Deletes the previous view first so that streamContainer holds only one properties view. The
// "changed" property is true when the view was built from a type's defaults and false when it was
// built from the live service's settings. Edits made in the view reach Stream1Changed.
OBSPropertiesView* OBSBasicSettings::CreateServiceView(obs_data_t* settings, const char* type, bool changed) {
  delete serviceSettingsView;
  serviceSettingsView = new OBSPropertiesView(settings, type, reinterpret_cast<PropertiesReloadCallback>(obs_get_service_properties), 170);
  serviceSettingsView->setProperty("changed", QVariant(changed));
  ui->streamContainer->layout()->addWidget(serviceSettingsView);
  connect(serviceSettingsView, SIGNAL(Changed()), this, SLOT(Stream1Changed()));
  return serviceSettingsView;
}

void OBSBasicSettings::LoadStream1Settings() {
  // While loading is true, on_streamType_currentIndexChanged does nothing. The early return must
  // reset it as well.
  loading = true;
  obs_service_t* service = mainWindow->GetService();
  if (!service) {  // only where no service type is registered at all
    loading = false;
    return;
  }
  const char* type = obs_service_get_type(service);
  OBSDataAutoRelease settings = obs_service_get_settings(service);
  CreateServiceView(settings, type, false);
  loading = false;

  // While streaming is active, the type combo and the settings view are locked, so the running
  // service cannot be replaced from this page.
  if (mainWindow->StreamingActive()) {
    ui->streamType->setEnabled(false);
    ui->streamContainer->setEnabled(false);
  }
}

// Choosing another type throws away the edits in the current view. It builds a fresh view from
// that type's defaults and marks it changed.
void OBSBasicSettings::on_streamType_currentIndexChanged(int idx) {
  if (loading) return;
  const QByteArray type = ui->streamType->itemData(idx).toString().toUtf8();
  OBSDataAutoRelease defaults = obs_service_defaults(type.constData());
  CreateServiceView(defaults, type.constData(), true);
}

void OBSBasicSettings::SaveStream1Settings() {
  const QByteArray type =
      ui->streamType->currentIndex() >= 0 ? ui->streamType->currentData().toString().toUtf8() : QByteArray();
  if (!serviceSettingsView) return;

  // The hotkeys are taken from the old service and passed to the new one, so its bindings carry
  // over. If no type is selected, the type string is empty.
  OBSDataAutoRelease hotkeys = obs_hotkeys_save_service(mainWindow->GetService());
  OBSServiceAutoRelease service =
      obs_service_create(type.constData(), "default_service", serviceSettingsView->GetSettings(), hotkeys);
  // If creation fails, only a log line is written and the main window keeps its old service.
  if (!service) {
    blog(LOG_ERROR, "Settings: could not create a streaming service of type '%s'; the current service stays",
         type.constData());
    return;
  }
  mainWindow->SetService(service);
  mainWindow->SaveService();
}
