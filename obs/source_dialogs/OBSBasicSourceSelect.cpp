/*
 * Builds the add-source dialog in code and adds the chosen source to the main window's current
 * scene. The constructor lays out two radio choices, each enabling its own control, proposes a
 * free name, and fills the list with existing sources whose type id matches. OK either adds the
 * picked existing source or creates a new one through AddNew; both paths go through
 * obs_scene_atomic_update with AddSourceToScene, which also sets the new item's visibility.
 */
#include "OBSBasicSourceSelect.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstring>

#include "ISourceDialogsHost.h"
#include "SourceDialogBoxes.h"
#include "WidgetsHost.h"

namespace {
bool SourceExists(const char* name) {
  // The lookup's reference is dropped at once by the auto-release holder, leaving only the yes/no
  // answer.
  OBSSourceAutoRelease existing = obs_get_source_by_name(name);
  return existing != nullptr;
}

// Carried through obs_scene_atomic_update's data pointer; it holds no reference, so the caller
// keeps the source alive for the call.
struct AddSourceData {
  obs_source_t* source;
  bool visible;
};

void AddSourceToScene(void* data, obs_scene_t* scene) {
  auto* add = static_cast<AddSourceData*>(data);
  // When obs_scene_add gives no item, visibility is left alone.
  obs_sceneitem_t* item = obs_scene_add(scene, add->source);
  if (item)
    obs_sceneitem_set_visible(item, add->visible);
}
}  // namespace

OBSBasicSourceSelect::OBSBasicSourceSelect(QWidget* parent, const char* id) : QDialog(parent), typeId(id) {
  setObjectName("OBSBasicSourceSelect");
  // Window-modal: it blocks only its parent window.
  setWindowModality(Qt::WindowModal);
  resize(352, 314);
  setWindowTitle(WidgetsText("Basic.SourceSelect"));

  auto* outer = new QVBoxLayout(this);
  outer->setObjectName("verticalLayout");
  auto* inner = new QVBoxLayout();
  inner->setObjectName("verticalLayout_2");
  outer->addLayout(inner);
  radioButton = new QRadioButton(WidgetsText("Basic.SourceSelect.CreateNew"), this);
  radioButton->setObjectName("radioButton");
  radioButton->setChecked(true);
  inner->addWidget(radioButton);
  sourceName = new QLineEdit(this);
  sourceName->setObjectName("sourceName");
  inner->addWidget(sourceName);
  selectExisting = new QRadioButton(WidgetsText("Basic.SourceSelect.AddExisting"), this);
  selectExisting->setObjectName("selectExisting");
  inner->addWidget(selectExisting);
  sourceList = new QListWidget(this);
  sourceList->setObjectName("sourceList");
  sourceList->setEnabled(false);
  sourceList->setSortingEnabled(true);
  sourceList->setAttribute(Qt::WA_MacShowFocusRect, false);
  inner->addWidget(sourceList);
  sourceVisible = new QCheckBox(WidgetsText("Basic.SourceSelect.AddVisible"), this);
  sourceVisible->setObjectName("sourceVisible");
  sourceVisible->setChecked(true);
  inner->addWidget(sourceVisible);
  buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttonBox->setObjectName("buttonBox");
  outer->addWidget(buttonBox);
  // Each radio button enables its own control as it toggles; the list starts disabled to match the
  // checked create-new button.
  connect(radioButton, &QRadioButton::toggled, sourceName, &QLineEdit::setEnabled);
  connect(selectExisting, &QRadioButton::toggled, sourceList, &QListWidget::setEnabled);
  // Binds on_buttonBox_accepted and on_buttonBox_rejected through the object names set above.
  QMetaObject::connectSlotsByName(this);

  const char* display = obs_source_get_display_name(id);
  // Base name is the type's display name, else the raw id, else empty.
  const QString base = QString::fromUtf8(display ? display : (id ? id : ""));
  QString placeHolder = base;
  // Numbered suffixes are tried until one is free: with "Image" and "Image 1" taken, the proposal
  // is "Image 2".
  for (int i = 1; SourceExists(placeHolder.toUtf8().constData()); i++)
    placeHolder = QString("%1 %2").arg(base).arg(i);

  sourceName->setText(placeHolder);
  sourceName->setFocus(Qt::OtherFocusReason);
  sourceName->selectAll();

  InstallShortcutFilter(this);
  // Runs after the widgets exist, since EnumSources adds to sourceList.
  obs_enum_sources(OBSBasicSourceSelect::EnumSources, this);
}

bool OBSBasicSourceSelect::EnumSources(void* data, obs_source_t* source) {
  auto* dialog = static_cast<OBSBasicSourceSelect*>(data);
  const char* id = obs_source_get_id(source);
  if (id && dialog->typeId && std::strcmp(id, dialog->typeId) == 0)
    dialog->sourceList->addItem(QString::fromUtf8(obs_source_get_name(source)));
  // Returning true in every case lets the enumeration visit each source.
  return true;
}

bool OBSBasicSourceSelect::AddNew(QWidget* parent, const char* id, const char* name, bool visible,
                                  OBSSource& created) {
  ISourceDialogsHost* main = SourceDialogsMainWindow();
  // Without a main window or current scene it fails before any name check, and silently.
  OBSScene scene = main ? main->GetCurrentScene() : OBSScene();
  if (!scene)
    return false;

  if (SourceExists(name)) {
    SourceDialogInformation(parent, "NameExists.Title", "NameExists.Text");
    return false;
  }
  OBSSourceAutoRelease source = obs_source_create(id, name, nullptr, nullptr);
  if (!source)
    return false;
  AddSourceData data{source, visible};
  obs_scene_atomic_update(scene, AddSourceToScene, &data);
  // Assigning to created gives the caller its own reference, since the auto-release holder drops
  // one on return.
  created = source.Get();
  return true;
}

void OBSBasicSourceSelect::on_buttonBox_accepted() {
  const bool useExisting = selectExisting->isChecked();
  const bool visible = sourceVisible->isChecked();

  if (useExisting) {
    QListWidgetItem* item = sourceList->currentItem();
    // With nothing selected, OK does nothing and the dialog stays open.
    if (!item)
      return;
    const QByteArray name = item->text().toUtf8();
    ISourceDialogsHost* main = SourceDialogsMainWindow();
    OBSScene scene = main ? main->GetCurrentScene() : OBSScene();
    OBSSourceAutoRelease source = obs_get_source_by_name(name.constData());
    // A vanished source or missing scene adds nothing but still ends the dialog as accepted.
    if (scene && source) {
      AddSourceData data{source, visible};
      obs_scene_atomic_update(scene, AddSourceToScene, &data);
    }
    done(QDialog::Accepted);
    return;
  }

  // An empty name is refused with a message and the dialog stays open; so does any AddNew failure.
  if (sourceName->text().isEmpty()) {
    SourceDialogInformation(this, "NoNameEntered.Title", "NoNameEntered.Text");
    return;
  }
  const QByteArray name = sourceName->text().toUtf8();
  if (!AddNew(this, typeId, name.constData(), visible, createdSource))
    return;
  done(QDialog::Accepted);
}

void OBSBasicSourceSelect::on_buttonBox_rejected() { done(QDialog::Rejected); }
