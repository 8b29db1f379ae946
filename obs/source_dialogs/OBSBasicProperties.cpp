#include "OBSBasicProperties.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <cstring>

#include "ISourceDialogsHost.h"
#include "OBSQTDisplay.h"
#include "SourcePreview.h"
#include "WidgetsHost.h"
#include "properties-view.hpp"

namespace {
constexpr const char* kSection = "PropertiesWindow";

QString RenamedTitle(const char* name) {
  QString title = WidgetsText("Basic.PropertiesWindow");
  title.replace("%1", QString::fromUtf8(name ? name : ""));
  return title;
}

// What a row of the view shows: the text of its control.
QString FieldText(QLayoutItem* item) {
  QWidget* widget = item ? item->widget() : nullptr;
  if (!widget && item && item->layout()) {
    for (int i = 0; i < item->layout()->count() && !widget; i++)
      widget = item->layout()->itemAt(i)->widget();
  }
  if (auto* label = qobject_cast<QLabel*>(widget))
    return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget))
    return button->text();
  return widget ? widget->property("text").toString() : QString();
}
}  // namespace

OBSBasicProperties::OBSBasicProperties(QWidget* parent, OBSSource source_, const QString& sceneDisplayName)
    : QDialog(parent),
      preview(new OBSQTDisplay(this, Qt::WindowFlags(), 0xF8F8F8)),
      main(SourceDialogsHostOf(parent)),
      source(std::move(source_)),
      titlePrefix(sceneDisplayName) {
  signal_handler_t* handler = obs_source_get_signal_handler(source);
  removedSignal.Connect(handler, "remove", OBSBasicProperties::SourceRemoved, this);
  renamedSignal.Connect(handler, "rename", OBSBasicProperties::SourceRenamed, this);

  setObjectName("OBSBasicProperties");
  preview->setObjectName("preview");
  settingsAtOpen = obs_data_create();
  buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttonBox->setObjectName("buttonBox");
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  resize(500, 400);
  QMetaObject::connectSlotsByName(this);

  OBSDataAutoRelease settings = obs_source_get_settings(source);
  obs_data_apply(settingsAtOpen, settings);

  view = new OBSPropertiesView(settings.Get(), source.Get(),
                               reinterpret_cast<PropertiesReloadCallback>(obs_source_properties),
                               reinterpret_cast<PropertiesUpdateCallback>(obs_source_update));
  view->setParent(this);

  preview->setMinimumSize(20, 20);
  preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(preview);
  layout->addWidget(view);
  layout->addWidget(buttonBox);
  layout->setAlignment(buttonBox, Qt::AlignRight | Qt::AlignBottom);
  layout->setAlignment(view, Qt::AlignBottom);
  view->setMinimumHeight(150);
  view->setMaximumHeight(250);
  view->show();

  InstallShortcutFilter(this);

  QString title = WidgetsText("Basic.PropertiesWindow");
  title.replace("%1", titlePrefix);
  title += " - ";
  const char* typeName = obs_source_get_display_name(obs_source_get_id(source));
  title += QString::fromUtf8(typeName ? typeName : "");
  setWindowTitle(title);

  obs_source_inc_showing(source);
  updatePropertiesSignal.Disconnect();
  updatePropertiesSignal.Connect(handler, "update_properties", OBSBasicProperties::UpdateProperties, this);

  const obs_source_type type = obs_source_get_type(source);
  const uint32_t flags = obs_source_get_output_flags(source);
  if ((type == OBS_SOURCE_TYPE_INPUT || type == OBS_SOURCE_TYPE_SCENE) && (flags & OBS_SOURCE_VIDEO) != 0) {
    connect(preview.data(), &OBSQTDisplay::DisplayCreated, this, [this](OBSQTDisplay* display) {
      if (drawing || !display->GetDisplay())
        return;
      obs_display_add_draw_callback(display->GetDisplay(), OBSBasicProperties::DrawPreview, this);
      drawing = true;
    });
  }
}

OBSBasicProperties::~OBSBasicProperties() {
  // The graphics thread must be done with this window before any of it goes.
  StopDrawing();

  std::string removeName;
  if (source && !okClicked && isNewSource) {
    const char* name = obs_source_get_name(source);
    removeName = name ? name : "";
  }
  obs_source_dec_showing(source);
  if (main)
    main->SaveProject();
  if (!removeName.empty() && main)
    main->RemoveSceneItemFromSource(QString::fromStdString(removeName));

  settingsAtOpen = nullptr;
  removedSignal.Disconnect();
  renamedSignal.Disconnect();
  updatePropertiesSignal.Disconnect();
  source = nullptr;
}

void OBSBasicProperties::StopDrawing() {
  if (drawing && preview && preview->GetDisplay())
    obs_display_remove_draw_callback(preview->GetDisplay(), OBSBasicProperties::DrawPreview, this);
  drawing = false;
}

void OBSBasicProperties::Init() { show(); }

QStringList OBSBasicProperties::Rows() const {
  QStringList rows;
  auto* form = view && view->widget() ? qobject_cast<QFormLayout*>(view->widget()->layout()) : nullptr;
  if (!form)
    return rows;
  for (int i = 0; i < form->rowCount(); i++) {
    QLayoutItem* labelItem = form->itemAt(i, QFormLayout::LabelRole);
    auto* label = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
    QLayoutItem* field = form->itemAt(i, QFormLayout::FieldRole);
    if (!field)
      field = form->itemAt(i, QFormLayout::SpanningRole);
    rows << QString("%1=%2").arg(label ? label->text() : QString(), FieldText(field));
  }
  return rows;
}

void OBSBasicProperties::DrawPreview(void* data, uint32_t cx, uint32_t cy) {
  auto* window = static_cast<OBSBasicProperties*>(data);
  DrawSourcePreview(window->source, cx, cy);
  window->framesDrawn++;
}

void OBSBasicProperties::on_buttonBox_clicked(QAbstractButton* button) {
  const QDialogButtonBox::ButtonRole role = buttonBox->buttonRole(button);
  if (role == QDialogButtonBox::RejectRole) {
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    obs_data_clear(settings);
    if (view->DeferUpdate())
      obs_data_apply(settings, settingsAtOpen);
    else
      obs_source_update(source, settingsAtOpen);
    close();
  } else if (role == QDialogButtonBox::AcceptRole) {
    okClicked = true;
    close();
    if (view->DeferUpdate())
      obs_source_update(source, view->GetSettings());
    if (std::strcmp(obs_source_get_id(source), "av_capture_input") == 0) {
      if (ISourceDialogsHost* app = SourceDialogsMainWindow())
        app->RemarkSelCamera(source);
    }
  }
}

void OBSBasicProperties::SaveSize() {
  config_t* global = main ? main->SourceDialogsGlobalConfig() : nullptr;
  if (!global)
    return;
  config_set_int(global, kSection, "cx", width());
  config_set_int(global, kSection, "cy", height());
}

void OBSBasicProperties::reject() {
  SaveSize();
  done(QDialog::Rejected);
}

void OBSBasicProperties::closeEvent(QCloseEvent* event) {
  QDialog::closeEvent(event);
  if (event->isAccepted())
    SaveSize();
}

void OBSBasicProperties::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

void OBSBasicProperties::SourceRemoved(void* data, calldata_t*) {
  QMetaObject::invokeMethod(static_cast<OBSBasicProperties*>(data), "close");
}

void OBSBasicProperties::SourceRenamed(void* data, calldata_t* params) {
  const QString title = RenamedTitle(calldata_string(params, "new_name"));
  QMetaObject::invokeMethod(static_cast<OBSBasicProperties*>(data), "setWindowTitle", Q_ARG(QString, title));
}

void OBSBasicProperties::UpdateProperties(void* data, calldata_t*) {
  QMetaObject::invokeMethod(static_cast<OBSBasicProperties*>(data)->view, "ReloadProperties");
}
