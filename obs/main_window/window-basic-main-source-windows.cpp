// The per-source windows the scene model opens: properties, filters and
// interaction, one window of each kind at a time.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <thread>

#include "OBSBasicFilters.h"
#include "OBSBasicInteraction.h"
#include "OBSBasicProperties.h"
#include "VisibilityCheckBox.h"
#include "VisibilityItemWidget.h"
#include "ListHelpers.h"
#include "ModalTestAnswers.h"
#include "properties-view.hpp"
#include "OBSApp.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

Q_DECLARE_METATYPE(OBSSceneItem);

namespace {
// Closes the window of this kind that is open, then shows `window` in its
// place; the window deletes itself when closed, which empties `slot`.
template <typename Window>
void ReplaceSourceWindow(QPointer<Window>& slot, Window* window, bool modal) {
  if (slot) slot->close();
  slot = window;
  window->setModal(modal);
  window->setAttribute(Qt::WA_DeleteOnClose, true);
  window->Init();
}
}  // namespace

void OBSBasic::CreatePropertiesWindow(obs_source_t* source, bool isNewSource) {
  OBSScene scene = GetCurrentScene();
  const QString sceneName = scene ? QString::fromUtf8(obs_source_get_name(obs_scene_get_source(scene))) : QString();
  auto* window = new OBSBasicProperties(this, OBSSource(source), SceneName2DisplayName(sceneName));
  window->SetIsNewSource(isNewSource);
  ReplaceSourceWindow(propertiesWindow, window, true);
}

config_t* OBSBasic::SourceDialogsGlobalConfig() const { return App()->GlobalConfig(); }

void OBSBasic::RemarkSelCamera(obs_source_t* source) {
  OBSDataAutoRelease settings = obs_source_get_settings(source);
  if (!settings) return;
  const char* device = obs_data_get_string(settings, "device_name");
  selCameraName = device ? device : "";
  blog(LOG_INFO, "selected camera: [%s]", selCameraName.c_str());
}

void OBSBasic::RemoveSceneItemFromSource(const QString& name) {
  // Posted, so the window asking for it finishes closing first.
  QPointer<OBSBasic> self(this);
  QTimer::singleShot(0, this, [self, name] {
    if (!self) return;
    OBSSourceAutoRelease source = obs_get_source_by_name(name.toUtf8().constData());
    if (!source) return;
    QListWidget* list = self->form->sources;
    for (int i = 0; i < list->count(); i++) {
      OBSSceneItem item = list->item(i)->data(Qt::UserRole).value<OBSSceneItem>();
      if (item && obs_sceneitem_get_source(item) == source) {
        // The scene model drops the row when libobs reports the removal.
        obs_sceneitem_remove(item);
        blog(LOG_INFO, "scene item of new source '%s' removed", name.toUtf8().constData());
        return;
      }
    }
  });
}

void OBSBasic::CreateFiltersWindow(obs_source_t* source) {
  ReplaceSourceWindow(filtersWindow, new OBSBasicFilters(this, OBSSource(source)), true);
}

void OBSBasic::CreateInteractionWindow(obs_source_t* source) {
  ReplaceSourceWindow(interactionWindow, new OBSBasicInteraction(this, OBSSource(source)), false);
}

// Test actions: "open-properties:Source", "open-properties-new:Source" (as
// for a just-created source), "open-filters:Source",
// "open-interaction:Source", "filter-add:Source|Filter" (a noise filter,
// added from a worker thread), "source-windows-dump".
bool OBSBasic::RunSourceWindowTestAction(const QString& action) {
  const QString verb = action.section(':', 0, 0);
  const QStringList args = action.section(':', 1).split('|');
  OBSSourceAutoRelease source = obs_get_source_by_name(args.value(0).toUtf8().constData());
  if (verb == "open-properties" || verb == "open-properties-new") {
    if (source) CreatePropertiesWindow(source, verb == "open-properties-new");
  } else if (verb == "open-filters") {
    if (source) CreateFiltersWindow(source);
  } else if (verb == "open-interaction") {
    if (source) CreateInteractionWindow(source);
  } else if (verb == "filter-add") {
    OBSSource target(source.Get());
    const std::string name = args.value(1, "noise").toStdString();
    std::thread([target, name] {
      OBSSourceAutoRelease filter = obs_source_create("noise_suppress_filter", name.c_str(), nullptr, nullptr);
      if (target && filter) obs_source_filter_add(target, filter);
    }).join();
  } else if (verb == "properties-button") {
    if (propertiesWindow) {
      QDialogButtonBox* box = propertiesWindow->ButtonBox();
      QAbstractButton* button =
          box->button(args.value(0) == "cancel" ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok);
      if (button) button->click();
    }
  } else if (verb == "properties-path") {
    QPushButton* browse = nullptr;
    if (propertiesWindow && propertiesWindow->View())
      for (QPushButton* button : propertiesWindow->View()->findChildren<QPushButton*>())
        if (!browse && button->text() == GetString("Browse")) browse = button;
    if (browse) {
      ModalTestAnswers answers(QStringList(action.section(':', 1)));
      browse->click();
    }
  } else if (verb == "source-windows-dump") {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    int dialogs = 0;
    for (QDialog* dialog : findChildren<QDialog*>())
      if (dialog->isVisible()) dialogs++;
    // The filters window has no parent widget.
    if (filtersWindow && filtersWindow->isVisible() && filtersWindow->parent() != this) dialogs++;
    if (propertiesWindow)
      blog(LOG_INFO, "properties window: title=[%s] modal=%d rows=[%s]",
           propertiesWindow->windowTitle().toUtf8().constData(), propertiesWindow->isModal() ? 1 : 0,
           propertiesWindow->Rows().join(";").toUtf8().constData());
    if (filtersWindow) {
      QStringList rows;
      QListWidget* list = filtersWindow->FilterList();
      for (int i = 0; i < list->count(); i++) {
        auto* widget = qobject_cast<VisibilityItemWidget*>(list->itemWidget(list->item(i)));
        rows << QString("%1:%2")
                    .arg(widget ? widget->NameLabel()->text() : list->item(i)->text())
                    .arg(widget && widget->CheckBox()->isChecked() ? 1 : 0);
      }
      blog(LOG_INFO, "filters window: title=[%s] modal=%d rows=[%s]", filtersWindow->windowTitle().toUtf8().constData(),
           filtersWindow->isModal() ? 1 : 0, rows.join(",").toUtf8().constData());
    }
    if (interactionWindow)
      blog(LOG_INFO, "interaction window: title=[%s] modal=%d drawn=%s",
           interactionWindow->windowTitle().toUtf8().constData(), interactionWindow->isModal() ? 1 : 0,
           interactionWindow->FramesDrawn() > 0 ? "yes" : "no");
    blog(LOG_INFO, "source windows: properties=%d filters=%d interaction=%d visible-dialogs=%d",
         propertiesWindow ? 1 : 0, filtersWindow ? 1 : 0, interactionWindow ? 1 : 0, dialogs);
  } else {
    return false;
  }
  return true;
}
