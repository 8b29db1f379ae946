/*
 * Builds the properties window of one source and carries it from opening to teardown. The
 * constructor hooks the source's remove, rename and update_properties signals, snapshots its
 * settings into settingsAtOpen, lays out the preview display and the properties view, and adds the
 * draw callback once the display exists. The layout is a framed one under SORVI_LIVE_BUILD and a
 * plain vertical one with an OK/Cancel box otherwise. Cancel writes the snapshot back unless the
 * view defers updates, and OK applies deferred settings. The destructor removes the draw callback
 * first, then drops the showing count, saves the project and removes the scene item of a new
 * source closed without OK.
 */
#include "OBSBasicProperties.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "ISourceDialogsHost.h"
#ifdef SORVI_LIVE_BUILD
#include <QCheckBox>
#include <QLabel>
#include <QSpacerItem>

#include "obs/base/task_pool.h"
#include "platform.h"
#endif
#include "OBSQTDisplay.h"
#include "SourcePreview.h"
#include "SourceSettings.h"
#include "WidgetsHost.h"
#include "properties-view.hpp"

namespace {
// Config section under which SaveSize stores the window's cx and cy.
constexpr const char* kSection = "PropertiesWindow";

// Title after a rename: the locale text with %1 replaced by the new name, where a null name counts
// as empty; unlike the constructor's title it has no type suffix.
QString RenamedTitle(const char* name) {
  QString title = WidgetsText("Basic.PropertiesWindow");
  title.replace("%1", QString::fromUtf8(name ? name : ""));
  return title;
}

// What a row of the view shows: the text of its control.
QString FieldText(QLayoutItem* item) {
  // A row's field may be a nested layout, and then the first widget among its items stands for it.
  // Labels and buttons give their text, any other widget its "text" property (empty when it has
  // none), and no widget gives an empty string.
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

#ifdef SORVI_LIVE_BUILD
namespace {
// Background passed to OBSQTDisplay for the preview; each build has its own value.
constexpr uint32_t kPreviewBackground = 0x343434;
}  // namespace
#else
namespace {
constexpr uint32_t kPreviewBackground = 0xF8F8F8;
}  // namespace
#endif

// Initialisers run in declaration order, so the display exists before any layout uses it. main is
// the application's main window under SORVI_LIVE_BUILD and the host found from parent otherwise;
// it may be null, and SaveSize and the destructor check it.
OBSBasicProperties::OBSBasicProperties(QWidget* parent, OBSSource source_, const QString& sceneDisplayName)
    : OBSBasicPropertiesBase(parent),
      preview(new OBSQTDisplay(this, Qt::WindowFlags(), kPreviewBackground)),
#ifdef SORVI_LIVE_BUILD
      // The application's main window, whoever the parent is.
      main(SourceDialogsMainWindow()),
#else
      main(SourceDialogsHostOf(parent)),
#endif
      source(std::move(source_)),
      titlePrefix(sceneDisplayName) {
  // Each callback gets this window as data, so every connection must be gone before the window is;
  // the destructor disconnects all three. The handler is reused for update_properties below.
  signal_handler_t* handler = obs_source_get_signal_handler(source);
  removedSignal.Connect(handler, "remove", OBSBasicProperties::SourceRemoved, this);
  renamedSignal.Connect(handler, "rename", OBSBasicProperties::SourceRenamed, this);

  preview->setObjectName("preview");
  // The snapshot starts empty and is filled below with the settings as they are now, for Cancel to
  // restore.
  settingsAtOpen = obs_data_create();
#ifndef SORVI_LIVE_BUILD
  setObjectName("OBSBasicProperties");
  buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttonBox->setObjectName("buttonBox");
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  resize(500, 400);
  // Binds on_buttonBox_clicked to buttonBox by object name, so the box must be created and named
  // before this call.
  QMetaObject::connectSlotsByName(this);
#endif

  // obs_data_apply copies the values into the snapshot, so later edits to the source's settings
  // leave settingsAtOpen as it was.
  OBSDataAutoRelease settings = obs_source_get_settings(source);
  obs_data_apply(settingsAtOpen, settings);

#ifdef SORVI_LIVE_BUILD
  // The view calls UpdateSourceSettingsOf on each change; obs_source_properties is cast to the
  // reload callback type so the view can rebuild the property list from the source.
  view = new OBSPropertiesView(settings.Get(), source.Get(),
                               reinterpret_cast<PropertiesReloadCallback>(obs_source_properties),
                               UpdateSourceSettingsOf, 0, true);
  view->setParent(this);

  preview->setMinimumSize(20, 20);
  preview->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  preview->setFixedSize(540, 160);
  // The frame's layout: title bar, then preview and view between spacers,
  // the button strip last.
  ui->verticalLayout->removeWidget(ui->buttonWidget);
  // The button strip is taken out and added back last so it stays at the bottom; the expanding
  // spacer before it takes any extra height.
  ui->verticalLayout->addItem(new QSpacerItem(5, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));
  ui->verticalLayout->addWidget(preview, 0, Qt::AlignHCenter | Qt::AlignTop);
  ui->verticalLayout->addItem(new QSpacerItem(5, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));
  ui->verticalLayout->addWidget(view, 0, Qt::AlignHCenter | Qt::AlignTop);
  ui->verticalLayout->addItem(new QSpacerItem(5, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
  ui->verticalLayout->addWidget(ui->buttonWidget);
  view->setMinimumHeight(150);
  view->setMaximumHeight(240);
  view->setFixedWidth(540);
  view->show();
  {
    // Frame title: scene display name, " - ", then the type's display name; a type without one
    // leaves the part after the dash empty.
    const char* typeName = obs_source_get_display_name(obs_source_get_id(source));
    ui->title->setText(titlePrefix + " - " + QString::fromUtf8(typeName ? typeName : ""));
  }
#else
  view = new OBSPropertiesView(settings.Get(), source.Get(),
                               reinterpret_cast<PropertiesReloadCallback>(obs_source_properties),
                               UpdateSourceSettingsOf);
  view->setParent(this);

  preview->setMinimumSize(20, 20);
  // The preview grows with the window while the view is held between 150 and 250 pixels high.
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
#endif

  // The window title is set in both builds and uses the locale text with %1 replaced, not the bare
  // prefix.
  QString title = WidgetsText("Basic.PropertiesWindow");
  title.replace("%1", titlePrefix);
  title += " - ";
  const char* typeName = obs_source_get_display_name(obs_source_get_id(source));
  title += QString::fromUtf8(typeName ? typeName : "");
  setWindowTitle(title);

  // Counts the source as showing while the window lives; the destructor balances it.
  obs_source_inc_showing(source);
  // Drops any connection this member already held before hooking update_properties, which reloads
  // the view.
  updatePropertiesSignal.Disconnect();
  updatePropertiesSignal.Connect(handler, "update_properties", OBSBasicProperties::UpdateProperties, this);

  const obs_source_type type = obs_source_get_type(source);
  const uint32_t flags = obs_source_get_output_flags(source);
  // Only input and scene sources with video get a preview; an audio-only input lacks
  // OBS_SOURCE_VIDEO and its display is never drawn.
  if ((type == OBS_SOURCE_TYPE_INPUT || type == OBS_SOURCE_TYPE_SCENE) && (flags & OBS_SOURCE_VIDEO) != 0) {
    connect(preview.data(), &OBSQTDisplay::DisplayCreated, this, [this](OBSQTDisplay* display) {
      // DisplayCreated may fire more than once: drawing keeps the callback from being added twice,
      // and a display without a libobs handle is skipped until a later signal.
      if (drawing || !display->GetDisplay())
        return;
      // From here the graphics thread calls DrawPreview with this window, so StopDrawing must run
      // before the window is destroyed.
      obs_display_add_draw_callback(display->GetDisplay(), OBSBasicProperties::DrawPreview, this);
      drawing = true;
    });
  }
#ifdef SORVI_LIVE_BUILD
  ui->checkBox->setText(WidgetsText("Basic.PropertiesWindow.CheckBoxTips"));
  // Placed by hand: wider for a longer (English) text.
  ui->checkBox->ensurePolished();
  // Keeps the width unless the text needs more: a 120-pixel box whose hint is 180 becomes 180
  // wide, height unchanged.
  ui->checkBox->resize(std::max(ui->checkBox->width(), ui->checkBox->sizeHint().width()), ui->checkBox->height());
  ui->checkBox->setEnabled(true);
  SetAlwaysOnTop(this, true, true);
#endif
}

OBSBasicProperties::~OBSBasicProperties() {
  // The graphics thread must be done with this window before any of it goes.
  StopDrawing();

  std::string removeName;
  // The name is read before the source is released; only a new source closed without OK loses its
  // scene item, found by that name after the project is saved.
  if (source && !okClicked && isNewSource) {
    const char* name = obs_source_get_name(source);
    removeName = name ? name : "";
  }
  obs_source_dec_showing(source);
  // With no host nothing is saved and no scene item is removed.
  if (main)
    main->SaveProject();
  if (!removeName.empty() && main)
    main->RemoveSceneItemFromSource(QString::fromStdString(removeName));
#ifdef SORVI_LIVE_BUILD
  // Queued, and nothing while the main window is being torn down: this
  // window may go as a child of the main window during its destruction.
  if (ISourceDialogsHost* host = SourceDialogsMainWindow())
    host->QueueScenePreviewUpdate();
#endif

  // Releasing the snapshot and disconnecting all signals here means no libobs callback reaches the
  // window once it is gone; source is released last.
  settingsAtOpen = nullptr;
  removedSignal.Disconnect();
  renamedSignal.Disconnect();
  updatePropertiesSignal.Disconnect();
  source = nullptr;
}

void OBSBasicProperties::StopDrawing() {
  // The callback is removed only when one was added and the display still has a libobs handle;
  // preview is a QPointer, so it is null once the widget is deleted. drawing is cleared every
  // time, so a second call does nothing.
  if (drawing && preview && preview->GetDisplay())
    obs_display_remove_draw_callback(preview->GetDisplay(), OBSBasicProperties::DrawPreview, this);
  drawing = false;
}

void OBSBasicProperties::Init() { show(); }

QStringList OBSBasicProperties::Rows() const {
  QStringList rows;
  // Rows come straight from the view's form layout; a view with no widget or another kind of
  // layout gives an empty list.
  auto* form = view && view->widget() ? qobject_cast<QFormLayout*>(view->widget()->layout()) : nullptr;
  if (!form)
    return rows;
  for (int i = 0; i < form->rowCount(); i++) {
    QLayoutItem* labelItem = form->itemAt(i, QFormLayout::LabelRole);
    auto* label = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
    QLayoutItem* field = form->itemAt(i, QFormLayout::FieldRole);
    // A widget spanning both columns has no field item, so the spanning item is read; a row
    // labelled "Width" whose field is a label showing "1920" reads "Width=1920", and an unlabelled
    // row reads "=text".
    if (!field)
      field = form->itemAt(i, QFormLayout::SpanningRole);
    rows << QString("%1=%2").arg(label ? label->text() : QString(), FieldText(field));
  }
  return rows;
}

void OBSBasicProperties::DrawPreview(void* data, uint32_t cx, uint32_t cy) {
  // Runs on the graphics thread: it reads source and bumps the atomic counter, and StopDrawing
  // removes it before the destructor clears source.
  auto* window = static_cast<OBSBasicProperties*>(data);
  DrawSourcePreview(window->source, cx, cy);
  window->framesDrawn++;
}

// The view edits a copy, so a deferred update has left the source's
// settings as they were.
void OBSBasicProperties::RestoreSettingsAtOpen() {
  // Without deferral every edit already reached the source, so the snapshot is written back.
  if (!view->DeferUpdate())
    ResetSourceSettings(source, settingsAtOpen);
}

// The deferred update and the camera remark of OK.
void OBSBasicProperties::ApplyOk() {
  // Deferred edits reach the source only here; av_capture_input sources are also reported to the
  // main window when there is one.
  if (view->DeferUpdate())
    UpdateSourceSettings(source, view->GetSettings());
  if (std::strcmp(obs_source_get_id(source), "av_capture_input") == 0) {
    if (ISourceDialogsHost* app = SourceDialogsMainWindow())
      app->RemarkSelCamera(source);
  }
}

void OBSBasicProperties::on_buttonBox_clicked(QAbstractButton* button) {
  // buttonBox exists only outside SORVI_LIVE_BUILD; there the frame's own OK and Cancel handlers
  // run instead.
  if (!buttonBox)
    return;
  const QDialogButtonBox::ButtonRole role = buttonBox->buttonRole(button);
  if (role == QDialogButtonBox::RejectRole) {
    RestoreSettingsAtOpen();
    close();
  } else if (role == QDialogButtonBox::AcceptRole) {
    // okClicked is set before the window can be destroyed so a new source keeps its scene item;
    // settings are applied after close returns.
    okClicked = true;
    close();
    ApplyOk();
  }
}

#ifdef SORVI_LIVE_BUILD
// Unless the box is ticked, the main window clears the scene's other visual items and, when it
// did, fits this source to the screen; the box's state also sets whether the preview may be
// modified. The view's rotation choices go to RoateCurrentSoure after the settings are applied.
void OBSBasicProperties::OnOKButtonClick() {
  okClicked = true;
  close();
  const bool keep = ui->checkBox->isChecked();
  ISourceDialogsHost* app = SourceDialogsMainWindow();
  if (app) {
    if (!keep && app->ClearVisualSourceExcept(source))
      app->FitSourceToScreen();
    app->SetPreviewAllowModify(keep);
    app->UpdateCameraBtnStatus();
  }
  ApplyOk();
  bool horizontal = false, vertical = false;
  view->GetRotateStatus(horizontal, vertical);
  if (app)
    app->RoateCurrentSoure(horizontal, vertical);
}

void OBSBasicProperties::OnCancelButtonClick() {
  // Same restore as the standard Cancel button.
  RestoreSettingsAtOpen();
  close();
}
#endif

void OBSBasicProperties::SaveSize() {
  // Without a host or its global config nothing is stored.
  config_t* global = main ? main->SourceDialogsGlobalConfig() : nullptr;
  if (!global)
    return;
  config_set_int(global, kSection, "cx", width());
  config_set_int(global, kSection, "cy", height());
}

void OBSBasicProperties::reject() {
  // Ends the dialog after saving its size; restoring settings is left to the Cancel paths.
  SaveSize();
  done(QDialog::Rejected);
}

void OBSBasicProperties::closeEvent(QCloseEvent* event) {
  // The base handling runs first and may refuse the close; only an accepted close removes the
  // window from the top-level controls, schedules the tile refresh and saves the size.
  QDialog::closeEvent(event);
  if (!event->isAccepted())
    return;
#ifdef SORVI_LIVE_BUILD
  if (ISourceDialogsHost* app = SourceDialogsMainWindow())
    app->RemoveTopLevelControl(this);
  // The tiles' pictures once the window is gone from the screen; the task
  // looks the main window up when it runs (none: nothing to do).
  task_pool::PostDelayedUITask(base::Closure([] {
                                 // The lambda captures nothing, so it stays valid after this
                                 // window is destroyed.
                                 if (ISourceDialogsHost* app = SourceDialogsMainWindow())
                                   app->QueueScenePreviewUpdate();
                               }),
                               base::TimeDelta::FromMilliseconds(50));
#endif
  SaveSize();
}

void OBSBasicProperties::keyPressEvent(QKeyEvent* event) {
  // Esc closes through closeEvent instead of QDialog's reject, so the size is saved there and
  // settings are not restored.
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

void OBSBasicProperties::SourceRemoved(void* data, calldata_t*) {
  // Signal handlers may run on any libobs thread, so they reach the window only through
  // invokeMethod, which queues the call when made from another thread; removal closes the window.
  QMetaObject::invokeMethod(static_cast<OBSBasicProperties*>(data), "close");
}

void OBSBasicProperties::SourceRenamed(void* data, calldata_t* params) {
  // The title is built here from new_name and handed to setWindowTitle by value.
  const QString title = RenamedTitle(calldata_string(params, "new_name"));
  QMetaObject::invokeMethod(static_cast<OBSBasicProperties*>(data), "setWindowTitle", Q_ARG(QString, title));
}

void OBSBasicProperties::UpdateProperties(void* data, calldata_t*) {
  // update_properties rebuilds the view's property list through its ReloadProperties slot.
  QMetaObject::invokeMethod(static_cast<OBSBasicProperties*>(data)->view, "ReloadProperties");
}
