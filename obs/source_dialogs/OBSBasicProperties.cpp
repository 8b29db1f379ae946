#include "OBSBasicProperties.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "WidgetsHost.h"

namespace {
QString ValueText(obs_data_t* settings, obs_property_t* property) {
  const char* name = obs_property_name(property);
  switch (obs_property_get_type(property)) {
    case OBS_PROPERTY_BOOL:
      return obs_data_get_bool(settings, name) ? "true" : "false";
    case OBS_PROPERTY_INT:
      return QString::number(obs_data_get_int(settings, name));
    case OBS_PROPERTY_FLOAT:
      return QString::number(obs_data_get_double(settings, name));
    case OBS_PROPERTY_COLOR:
      return QString("#%1").arg(static_cast<qulonglong>(obs_data_get_int(settings, name)) & 0xffffffffULL, 8, 16,
                                QChar('0'));
    case OBS_PROPERTY_TEXT:
    case OBS_PROPERTY_PATH:
    case OBS_PROPERTY_LIST:
      if (obs_property_get_type(property) == OBS_PROPERTY_LIST &&
          obs_property_list_format(property) == OBS_COMBO_FORMAT_INT)
        return QString::number(obs_data_get_int(settings, name));
      return QString::fromUtf8(obs_data_get_string(settings, name));
    default:
      return QString();
  }
}
}  // namespace

OBSBasicProperties::OBSBasicProperties(QWidget* parent, OBSSource source_, const QString& sceneDisplayName)
    : QDialog(parent), source(std::move(source_)) {
  QString title = WidgetsText("Basic.PropertiesWindow");
  title.replace("%1", sceneDisplayName);
  title += " - ";
  title += QString::fromUtf8(obs_source_get_display_name(obs_source_get_id(source)));
  setWindowTitle(title);
  setObjectName("OBSBasicProperties");
  auto* layout = new QVBoxLayout(this);
  form = new QFormLayout();
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  InstallShortcutFilter(this);
}

void OBSBasicProperties::Init() {
  OBSDataAutoRelease settings = obs_source_get_settings(source);
  obs_properties_t* properties = obs_source_properties(source);
  for (obs_property_t* p = obs_properties_first(properties); p; obs_property_next(&p)) {
    if (!obs_property_visible(p)) continue;
    const char* description = obs_property_description(p);
    auto* value = new QLabel(ValueText(settings, p), this);
    value->setObjectName(QString::fromUtf8(obs_property_name(p)));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QString::fromUtf8(description ? description : obs_property_name(p)), value);
  }
  obs_properties_destroy(properties);
  show();
}

QStringList OBSBasicProperties::Rows() const {
  QStringList rows;
  for (int i = 0; i < form->rowCount(); i++) {
    auto* label = qobject_cast<QLabel*>(form->itemAt(i, QFormLayout::LabelRole) ? form->itemAt(i, QFormLayout::LabelRole)->widget() : nullptr);
    auto* value = qobject_cast<QLabel*>(form->itemAt(i, QFormLayout::FieldRole) ? form->itemAt(i, QFormLayout::FieldRole)->widget() : nullptr);
    rows << QString("%1=%2").arg(label ? label->text() : QString(), value ? value->text() : QString());
  }
  return rows;
}
