// sorvi-live's scene list glue: the scene model's hooks that feed the column
// of scene tiles, choosing a tile (its scene goes on air), closing one, and
// the add-scene row; and, in both programs, putting the selected scene on
// air. UI thread only. `sorvi` has no scene column: the hooks do nothing there.
#include <QLabel>
#include <QListWidget>

#include "LiveSceneWidget.h"
#include "MsgBoxDialog.h"
#include "OBSApp.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
constexpr int kMaxTilesWithAddRow = 4;
}  // namespace

// Puts the selected scene on air: while a live runs, selecting a scene only
// changes the preview (SetCurrentScene keeps the program), so the program
// is cut to it here, without a transition.
void OBSBasic::SwitchScene() {
  OBSScene scene = GetCurrentScene();
  if (!scene) return;
  obs_source_t* source = obs_scene_get_source(scene);
  SetCurrentScene(source, false);
  TransitionToScene(source, true);
  streamedSceneSource = source;
  SetTabStreamingStatus(QString::fromUtf8(obs_source_get_name(source)));
  CurrentTabSceneUpdateControls();
}

#ifdef SORVI_LIVE_BUILD

namespace {

// The scene whose tab shows `displayName`; false when no tab does.
bool SceneNameOfTab(const std::map<QString, QString>& tabTexts, const QString& displayName, QString* sceneName) {
  for (const auto& [name, text] : tabTexts) {
    if (text != displayName) continue;
    *sceneName = name;
    return true;
  }
  return false;
}

}  // namespace

void OBSBasic::EnsureLiveSceneWidget() {
  if (!liveSceneWidget && form && form->sceneWidget) liveSceneWidget = new LiveSceneWidget(form->sceneWidget);
}

void OBSBasic::CurrentSceneChanged(QString displayName) {
  FirstSwitchSenceTip();
  QString sceneName;
  if (!SceneNameOfTab(sceneTabTexts, displayName, &sceneName)) return;
  OBSSourceAutoRelease source = obs_get_source_by_name(sceneName.toUtf8().constData());
  if (source) {
    SetCurrentScene(source.Get(), false);
    CurrentTabSceneUpdateControls();
  }
  SwitchScene();
}

void OBSBasic::CloseSceneClicked(QString displayName) {
  QString sceneName;
  if (!SceneNameOfTab(sceneTabTexts, displayName, &sceneName)) return;
  OBSSourceAutoRelease source = obs_get_source_by_name(sceneName.toUtf8().constData());
  if (source && source.Get() == streamedSceneSource.Get()) {
    QString text = GetString("ConfirmRemove.NotifyStreamingText");
    text.replace("$1", displayName);
    MsgBoxDialog box(this);
    box.SetInfoContent(text);
    box.SetBtnMode(MsgBoxBtnMode(0), {GetString("ok")});
    box.SetTitle(GetString("ConfirmRemove.NotifyStreamingTitle"));
    box.exec();
    return;
  }
  if (source && QueryRemoveSource(source)) obs_source_remove(source);
}

void OBSBasic::on_add_scene_btn_clicked() {
  const QString text = GetString("Basic.Main.DefaultSceneName.Text2");
  auto used = [this](const QString& name) {
    for (const auto& entry : sceneTabTexts)
      if (entry.second == name) return true;
    return false;
  };
  QString name = QString(text).replace("%1", QString::number(defaultSceneNumber++));
  while (used(name)) name = QString(text).replace("%1", QString::number(defaultSceneNumber++));
  OBSSceneAutoRelease scene = obs_scene_create(name.toUtf8().constData());
  AddScene(OBSSource(obs_scene_get_source(scene)));
}

void OBSBasic::on_add_scene_icon_clicked() { on_add_scene_btn_clicked(); }

// ---- Scene model hooks ------------------------------------------------------------

void OBSBasic::SceneListAdded(const QString& sceneName) {
  EnsureLiveSceneWidget();
  if (!liveSceneWidget) return;
  liveSceneWidget->AddScene(SceneName2DisplayName(sceneName));
  if (liveSceneWidget->GetSceneCount() > kMaxTilesWithAddRow) form->widget_add_scene->hide();
}

void OBSBasic::SceneListRemoved(const QString& sceneName) {
  if (!liveSceneWidget) return;
  liveSceneWidget->RemoveScene(SceneName2DisplayName(sceneName));
  if (liveSceneWidget->GetSceneCount() <= kMaxTilesWithAddRow) form->widget_add_scene->show();
}

void OBSBasic::SceneListCurrent(const QString& sceneName) {
  if (liveSceneWidget) liveSceneWidget->ChangeToScene(SceneName2DisplayName(sceneName));
}

void OBSBasic::SceneListStreaming(const QString& sceneName) {
  if (liveSceneWidget)
    liveSceneWidget->SetStreamingScene(sceneName.isEmpty() ? QString() : SceneName2DisplayName(sceneName));
}

#else  // sorvi: no scene column.

void OBSBasic::EnsureLiveSceneWidget() {}
void OBSBasic::CurrentSceneChanged(QString) {}
void OBSBasic::CloseSceneClicked(QString) {}
void OBSBasic::on_add_scene_btn_clicked() {}
void OBSBasic::on_add_scene_icon_clicked() {}
void OBSBasic::SceneListAdded(const QString&) {}
void OBSBasic::SceneListRemoved(const QString&) {}
void OBSBasic::SceneListCurrent(const QString&) {}
void OBSBasic::SceneListStreaming(const QString&) {}

#endif  // SORVI_LIVE_BUILD
