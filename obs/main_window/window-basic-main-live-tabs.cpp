// The live layout's scene tabs: add, select, rename and close a scene from
// its tab, the on-air mark, and the live buttons the selected tab shows.
// Each tab carries its own scene (SceneOfTab): tabs can be moved, and two
// tabs may show one text.
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>

#include "NameDialog.h"
#include "obs/base/switches.h"
#include "ui_OBSBasic.h"
#include "window-basic-main-outputs.h"
#include "window-basic-main.h"

#ifndef SORVI_LIVE_BUILD
namespace {

const char kTabStyle[] =
    "QTabBar#sceneTabBar::tab {\n padding-left: 5px;\n border-top-left-radius: 2px;\n border-top-right-radius: "
    "2px;\n width: %1px;\n height: 44px;\n color: #969696;\n}\nQTabBar#sceneTabBar::tab:selected {\n color: "
    "#3296FA;\n border-image: url(:/res/images/tab_background.png); \n}\n";
constexpr int kTabWidth = 100;
constexpr int kMaxTabs = 5;

// The tab's close button, on whichever side the style puts it.
QWidget* CloseButtonOf(QTabBar* bar, int index) {
  const auto side = QTabBar::ButtonPosition(
      bar->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, bar));
  QWidget* button = bar->tabButton(index, side);
  if (!button) button = bar->tabButton(index, side == QTabBar::LeftSide ? QTabBar::RightSide : QTabBar::LeftSide);
  return button;
}

}  // namespace
#endif  // SORVI_LIVE_BUILD

void OBSBasic::on_tabAddSceneBtn_clicked() {
  QString text = GetString("Basic.Main.DefaultSceneName.Text");
  // A text without its number (a missing translation gives the key itself)
  // would propose the same name for ever.
  if (!text.contains("%1")) text += " %1";
  auto taken = [this](const QString& proposal) {
    for (const auto& entry : sceneTabTexts)
      if (entry.second == proposal) return true;
    return SourceNameTaken(proposal.toStdString());
  };
  QString proposal = QString(text).replace("%1", QString::number(defaultSceneNumber++));
  while (taken(proposal)) proposal = QString(text).replace("%1", QString::number(defaultSceneNumber++));
  OBSSceneAutoRelease scene = obs_scene_create(proposal.toUtf8().constData());
  obs_source_t* source = obs_scene_get_source(scene);
  AddScene(OBSSource(source));
  SetCurrentScene(source, false);
}

void OBSBasic::CurrentTabSceneChanged(int index) {
  OBSSource source = SceneOfTab(index);
  if (!source) return;
  SetCurrentScene(source.Get(), false);
  CurrentTabSceneUpdateControls();
}

void OBSBasic::CloseTabSceneClicked(int index) {
#ifndef SORVI_LIVE_BUILD
  QTabBar* bar = form->sceneTabBar;
  if (bar->count() < 2) return;
  OBSSource source = SceneOfTab(index);
  if (!source) return;
  if (source == streamedSceneSource) {
    QString text = GetString("ConfirmRemove.NotifyStreamingText");
    text.replace("$1", bar->tabText(index));
    QMessageBox box(QMessageBox::Information, GetString("ConfirmRemove.NotifyStreamingTitle"), text,
                    QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    box.addButton(GetString("ok"), QMessageBox::AcceptRole);
    box.exec();
    return;
  }
  if (QueryRemoveSource(source)) obs_source_remove(source);
#endif
}

void OBSBasic::TabSceneDoubleClick(int index) {
#ifndef SORVI_LIVE_BUILD
  OBSSource source = SceneOfTab(index);
  if (!source) return;
  const QString sceneName = QString::fromUtf8(obs_source_get_name(source));
  const QString current = form->sceneTabBar->tabText(index);
  std::string entered;
  if (!NameDialog::AskForName(this, GetString("Sorvi.RenameScene.Title"), GetString("Sorvi.RenameScene.Text"),
                              entered, current))
    return;
  const QString name = QString::fromStdString(entered);
  if (name == current) return;
  if (name.isEmpty()) {
    QMessageBox::information(this, GetString("NoNameEntered.Title"), GetString("NoNameEntered.Text"));
    return;
  }
  for (const auto& entry : sceneTabTexts) {
    if (entry.second != name) continue;
    QMessageBox::information(this, GetString("NameExists.Title"), GetString("NameExists.Text"));
    return;
  }
  sceneTabTexts[sceneName] = name;
  // The scene may have moved while the dialog was open.
  const int tab = SceneTabIndex(source);
  if (tab >= 0) form->sceneTabBar->setTabText(tab, name);
  blog(LOG_INFO, "scene '%s' shows a new tab text", sceneName.toUtf8().constData());
#endif
}

void OBSBasic::SetTabStreamingStatus(const QString& sceneName) {
#ifdef SORVI_LIVE_BUILD
  // The scene tiles stand in for the tabs.
  SceneListStreaming(sceneName);
#else
  QTabBar* bar = form->sceneTabBar;
  if (bar->count() == 0) return;
  OBSSourceAutoRelease onAir =
      sceneName.isEmpty() ? nullptr : obs_get_source_by_name(sceneName.toUtf8().constData());
  const int onAirTab = onAir ? SceneTabIndex(onAir) : -1;
  for (int i = 0; i < bar->count(); ++i) {
    const bool streaming = i == onAirTab;
    bar->setTabIcon(i, streaming ? QIcon(":/res/images/scene_status_streaming.png") : QIcon());
    if (QWidget* close = CloseButtonOf(bar, i)) close->setVisible(!streaming);
  }
#endif
}

void OBSBasic::AdjustTabbarView() {
#ifndef SORVI_LIVE_BUILD
  QTabBar* bar = form->sceneTabBar;
  bar->setStyleSheet(QString(kTabStyle).arg(kTabWidth));
  form->tabArea->setFixedSize(kTabWidth * std::max(1, bar->count()), 40);
  form->tabAddSceneBtn->setVisible(bar->count() < kMaxTabs);
  if (bar->count() == 1) {
    if (QWidget* close = CloseButtonOf(bar, 0)) close->hide();
  } else {
    SetTabStreamingStatus(streamedSceneSource ? QString::fromUtf8(obs_source_get_name(streamedSceneSource))
                                              : QString());
  }
  ModifyTabbarCloseTips();
#endif
}

void OBSBasic::ModifyTabbarCloseTips() {
#ifndef SORVI_LIVE_BUILD
  const QString tip = GetString("Basic.Main.CloseSceneTips");
  for (QAbstractButton* button :
       form->sceneTabBar->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (qstrcmp(button->metaObject()->className(), "CloseButton") == 0) button->setToolTip(tip);
  }
#endif
}

void OBSBasic::CurrentTabSceneUpdateControls() {
  // The stream output's flag, not libobs's active state: libobs reports the
  // stop before the output reads as inactive, and the stop handler calls this.
  const bool active = outputHandler && (outputHandler->streamingOn || outputHandler->LinkMicActive());
  if (!liveStartedOnce) {
    // No live: nothing can be put on air (a live that ended with a scene
    // other than the one on air selected left the button shown).
    form->switchSceneBtn->hide();
    UpdateBeautifyStatus();
    return;
  }
  const bool keepStop = HasSwitch(switches::kLargeLive) && HasSwitch(switches::kAutoStart);
#ifdef SORVI_LIVE_BUILD
  // The chosen tile is always the scene on air: no switch button.
  form->switchSceneBtn->hide();
  if (active) {
    if (!HasSwitch(switches::kAsFans)) form->pauseStreamBtn->show();
  } else {
    form->restartStreamBtn->show();
  }
  if (!keepStop) form->stopStreamBtn->show();
  UpdateBeautifyStatus();
  return;
#endif
  OBSScene current = GetCurrentScene();
  const bool onAir = current && obs_scene_get_source(current) == streamedSceneSource.Get();
  if (active && !onAir) {
    form->switchSceneBtn->show();
    form->pauseStreamBtn->hide();
    form->stopStreamBtn->hide();
  } else if (active) {
    form->switchSceneBtn->hide();
    if (!HasSwitch(switches::kAsFans)) form->pauseStreamBtn->show();
    if (!keepStop) form->stopStreamBtn->show();
  } else {
    form->switchSceneBtn->hide();
    form->restartStreamBtn->show();
    if (!keepStop) form->stopStreamBtn->show();
  }
  UpdateBeautifyStatus();
}
