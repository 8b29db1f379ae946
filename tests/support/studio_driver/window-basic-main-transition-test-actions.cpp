// Test actions for transitions and the menu and list actions (env
// SORVI_TEST_ACTIONS). Each drives the same slot a user's click would and
// logs what libobs then holds. UI thread.
//   scene-switch:Name         make the scene's row current in the scene list
//   scene-add-numbered:N      add a scene with the automatic name for number N
//   probe-start, probe-report watch the program output's centre luma
//   probe-mark                remember now as the switch moment (scene-switch does it itself)
//   transitions-dump          combo items, output transition, duration, quick transitions
//   transition-select:Name    pick a transition in the combo box
//   transition-add:type|answers...  the add-transition menu entry for a type
//   transition-rename:answers...    rename the current transition
//   menu:actionName           trigger a form action
//   slot:Name                 invoke a slot without arguments
//   scene-rename-edit:Text    rename the current scene through the list's editor
//   item-rename-edit:Text     rename the top selected source through the list's editor
//   item-select:A|B           select these rows of the source list
//   items-dump                the current scene's items with their transforms
//   scene-menu-dump, source-menu-dump   the entries of the context menus
//   scene-menu:Text           trigger an entry (in any submenu) of the scene menu
//   scene-menu-projector:N    trigger the scene menu's projector entry for monitor N
//   projector:scene|N, projector:preview|N, projectors-dump
//   fps-dump                  the four frame-rate helpers
//   source-add:type|answers   the add-source step for a type, names answered
//   source-add-menu:type|answers  the same through the add-source menu's entry
//   windows-dump              the visible top-level windows besides the main window
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include <functional>
#include <memory>

#include "ModalTestAnswers.h"
#include "OBSProjector.h"
#include "ProgramOutputProbe.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

Q_DECLARE_METATYPE(OBSScene);
Q_DECLARE_METATYPE(OBSSceneItem);
Q_DECLARE_METATYPE(OBSSource);

namespace {
QStringList MenuEntries(QMenu* menu, const QString& prefix = QString()) {
  QStringList entries;
  if (!menu) return entries;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    if (action->menu())
      entries << MenuEntries(action->menu(), prefix + action->text() + "/");
    else
      entries << prefix + action->text();
  }
  return entries;
}

QAction* FindMenuEntry(QMenu* menu, const QString& text) {
  if (!menu) return nullptr;
  for (QAction* action : menu->actions()) {
    if (action->menu()) {
      if (QAction* found = FindMenuEntry(action->menu(), text)) return found;
    } else if (action->text() == text) {
      return action;
    }
  }
  return nullptr;
}

// Types the text into the list's open editor and presses Return, as a user would.
void SubmitListEditor(QListWidget* list, const QString& text) {
  // The current row's open editor (a closed one may still await deletion).
  auto* editor = qobject_cast<QLineEdit*>(list->indexWidget(list->currentIndex()));
  if (!editor) {
    blog(LOG_WARNING, "no list editor open");
    return;
  }
  editor->setText(text);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(editor, &press);
  // The delegate commits and closes the editor in a posted call.
  QCoreApplication::sendPostedEvents(list->itemDelegate(), QEvent::MetaCall);
}
}  // namespace

bool OBSBasic::RunTransitionTestAction(const QString& action) {
  const QString verb = action.section(':', 0, 0);
  const QString arg = action.section(':', 1);
  const QStringList args = arg.split('|');
  testConfirmAnswer = true;
  // Rows for items that earlier actions added from a worker thread arrive as
  // posted calls; deliver them first so every action sees the whole list.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);

  if (verb == "scene-switch") {
    for (int i = 0; i < form->scenes->count(); i++) {
      if (form->scenes->item(i)->text() != arg) continue;
      if (programProbe) programProbe->Mark();
      form->scenes->setCurrentRow(i);
      break;
    }
    OBSScene current = GetCurrentScene();
    blog(LOG_INFO, "scene list current: %s", current ? obs_source_get_name(obs_scene_get_source(current)) : "");
  } else if (verb == "scene-add-numbered") {
    // A scene carrying the automatic name for that number.
    QString name = GetString("Basic.Main.DefaultSceneName.Text");
    name.replace("%1", arg);
    OBSSceneAutoRelease scene = obs_scene_create(name.toUtf8().constData());
    AddScene(OBSSource(obs_scene_get_source(scene)));
  } else if (verb == "probe-start") {
    if (!programProbe) programProbe = std::make_shared<ProgramOutputProbe>();
    programProbe->Start();
  } else if (verb == "probe-mark") {
    if (programProbe) programProbe->Mark();
  } else if (verb == "probe-report") {
    if (programProbe) {
      blog(LOG_INFO, "program probe: %s", programProbe->Report().c_str());
      programProbe->Stop();
    }
  } else if (verb == "transitions-dump") {
    QStringList items;
    for (int i = 0; i < form->transitions->count(); i++) {
      OBSSource t = form->transitions->itemData(i).value<OBSSource>();
      items << QString("%1=%2").arg(form->transitions->itemText(i), t ? obs_source_get_id(t) : "");
    }
    OBSSourceAutoRelease output = obs_get_output_source(0);
    OBSSource current = GetCurrentTransition();
    QStringList quick;
    for (const QuickTransition& qt : quickTransitions)
      quick << QString("%1:%2:%3:%4")
                   .arg(qt.id)
                   .arg(qt.source ? obs_source_get_name(qt.source) : "")
                   .arg(qt.duration)
                   .arg(qt.hotkey == OBS_INVALID_HOTKEY_ID ? "nohotkey" : "hotkey");
    OBSDataArrayAutoRelease saved = SaveTransitions();
    OBSDataArrayAutoRelease savedQuick = SaveQuickTransitions();
    OBSDataAutoRelease holder = obs_data_create();
    obs_data_set_array(holder, "quick_transitions", savedQuick);
    OBSSourceAutoRelease program = output ? obs_transition_get_active_source(output) : nullptr;
    blog(LOG_INFO,
         "transitions: items=[%s] current=%s output=%s output-type=%s fade=%s duration=%d duration-visible=%d "
         "remove-enabled=%d quick=[%s] saved-transitions=%zu program=%s",
         items.join(",").toUtf8().constData(), current ? obs_source_get_name(current) : "",
         output ? obs_source_get_name(output) : "", output ? obs_source_get_id(output) : "",
         fadeTransition ? obs_source_get_name(fadeTransition) : "", form->transitionDuration->value(),
         form->transitionDuration->isHidden() ? 0 : 1, form->transitionRemove->isEnabled() ? 1 : 0,
         quick.join(",").toUtf8().constData(), obs_data_array_count(saved),
         program ? obs_source_get_name(program) : "");
    blog(LOG_INFO, "saved quick transitions: %s", obs_data_get_json(holder));
  } else if (verb == "transition-select") {
    const int index = form->transitions->findText(arg);
    if (index >= 0) form->transitions->setCurrentIndex(index);
  } else if (verb == "transition-add") {
    testNameAnswers.clear();
    for (int i = 1; i < args.size(); i++) testNameAnswers.push_back(args[i].toStdString());
    QAction entry(this);
    entry.setProperty("id", args.value(0));
    connect(&entry, &QAction::triggered, this, &OBSBasic::AddTransition);
    entry.trigger();
    testNameAnswers.clear();
  } else if (verb == "transition-rename") {
    testNameAnswers.clear();
    for (const QString& answer : args) testNameAnswers.push_back(answer.toStdString());
    QAction entry(this);
    entry.setProperty("transition", QVariant::fromValue(GetCurrentTransition()));
    connect(&entry, &QAction::triggered, this, &OBSBasic::RenameTransition);
    entry.trigger();
    testNameAnswers.clear();
  } else if (verb == "menu") {
    auto* target = findChild<QAction*>(arg);
    if (target)
      target->trigger();
    else
      blog(LOG_WARNING, "no action %s", arg.toUtf8().constData());
  } else if (verb == "slot") {
    if (!QMetaObject::invokeMethod(this, arg.toUtf8().constData(), Qt::DirectConnection))
      blog(LOG_WARNING, "no slot %s", arg.toUtf8().constData());
  } else if (verb == "scene-rename-edit") {
    EditSceneName();
    SubmitListEditor(form->scenes, arg);
  } else if (verb == "item-rename-edit") {
    EditSceneItemName();
    SubmitListEditor(form->sources, arg);
  } else if (verb == "item-select") {
    // As clicks would: the first row named becomes current, the others join the selection.
    bool first = true;
    for (int i = 0; i < form->sources->count(); i++) {
      QListWidgetItem* row = form->sources->item(i);
      if (!args.contains(row->text())) continue;
      form->sources->setCurrentItem(row, first ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select);
      first = false;
    }
  } else if (verb == "items-dump") {
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    QStringList items;
    OBSScene scene = GetCurrentScene();
    if (scene) {
      obs_scene_enum_items(
          scene,
          [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
            vec2 pos, scale;
            obs_sceneitem_get_pos(item, &pos);
            obs_sceneitem_get_scale(item, &scale);
            obs_transform_info info;
            obs_sceneitem_get_info(item, &info);
            static_cast<QStringList*>(param)->prepend(
                QString("%1{sel=%2 pos=%3,%4 rot=%5 scale=%6,%7 bounds=%8:%9x%10}")
                    .arg(obs_source_get_name(obs_sceneitem_get_source(item)))
                    .arg(obs_sceneitem_selected(item) ? 1 : 0)
                    .arg(double(pos.x), 0, 'f', 1)
                    .arg(double(pos.y), 0, 'f', 1)
                    .arg(double(obs_sceneitem_get_rot(item)), 0, 'f', 1)
                    .arg(double(scale.x), 0, 'f', 2)
                    .arg(double(scale.y), 0, 'f', 2)
                    .arg(int(info.bounds_type))
                    .arg(double(info.bounds.x), 0, 'f', 0)
                    .arg(double(info.bounds.y), 0, 'f', 0));
            return true;
          },
          &items);
    }
    blog(LOG_INFO, "items: [%s]", items.join(" ").toUtf8().constData());
  } else if (verb == "scene-menu-dump" || verb == "source-menu-dump") {
    QMenu* menu = verb == "scene-menu-dump" ? BuildSceneContextMenu(form->scenes->currentItem())
                                            : BuildSourcePopupMenu(form->sources->selectedItems().value(0));
    blog(LOG_INFO, "%s: [%s]", verb.toUtf8().constData(), MenuEntries(menu).join(";").toUtf8().constData());
    delete menu;
  } else if (verb == "scene-menu") {
    QMenu* menu = BuildSceneContextMenu(form->scenes->currentItem());
    if (QAction* entry = FindMenuEntry(menu, arg))
      entry->trigger();
    else
      blog(LOG_WARNING, "no scene menu entry %s", arg.toUtf8().constData());
    delete menu;
  } else if (verb == "scene-menu-projector") {
    // The projector submenu's entry for monitor N (entry texts hold '@').
    QMenu* menu = BuildSceneContextMenu(form->scenes->currentItem());
    QAction* chosen = nullptr;
    for (QAction* sub : menu->actions())
      if (sub->menu() && sub->text() == GetString("SceneProjector"))
        for (QAction* entry : sub->menu()->actions())
          if (entry->property("monitor").isValid() && entry->property("monitor").toInt() == arg.toInt()) chosen = entry;
    if (chosen)
      chosen->trigger();
    else
      blog(LOG_WARNING, "no projector entry for monitor %s", arg.toUtf8().constData());
    delete menu;
  } else if (verb == "projector") {
    const int monitor = args.value(1).toInt();
    OBSScene scene = GetCurrentScene();
    if (args.value(0) == "scene")
      OpenProjector(scene ? obs_scene_get_source(scene) : nullptr, monitor);
    else
      OpenProjector(nullptr, monitor);
  } else if (verb == "projectors-dump") {
    QStringList open;
    for (int i = 0; i < 10; i++) {
      if (!projectors[i]) continue;
      const QRect g = projectors[i]->geometry();
      open << QString("%1@%2,%3:%4x%5:%6")
                  .arg(i)
                  .arg(g.x())
                  .arg(g.y())
                  .arg(g.width())
                  .arg(g.height())
                  .arg(projectors[i]->isVisible() ? "shown" : "hidden");
    }
    blog(LOG_INFO, "projectors: [%s] screens=%zu", open.join(",").toUtf8().constData(),
         OBSProjector::MonitorRects().size());
  } else if (verb == "source-add") {
    ModalTestAnswers answers(args.mid(1));
    AddSource(args.value(0).toUtf8().constData());
  } else if (verb == "source-add-menu") {
    ModalTestAnswers answers(args.mid(1));
    std::unique_ptr<QMenu> menu(CreateAddSourcePopupMenu());
    QAction* entry = nullptr;
    if (menu)
      for (QAction* action : menu->actions())
        if (action->data().toString() == args.value(0)) entry = action;
    if (entry) entry->trigger();
    if (menu)
      for (QAction* action : menu->actions()) action->deleteLater();
  } else if (verb == "windows-dump") {
    QStringList windows;
    for (QWidget* w : QApplication::topLevelWidgets())
      // The live session's first-use tips and comment panel are not tool windows.
      if (w != this && w->isVisible() && !w->inherits("HoverTipsWidget") && !w->inherits("HoverMsgWidget"))
        windows << w->metaObject()->className();
    windows.sort();
    blog(LOG_INFO, "windows: [%s] preview-shown=%d", windows.join(",").toUtf8().constData(), previewShown ? 1 : 0);
  } else if (verb == "fps-dump") {
    uint32_t n[4], d[4];
    GetFPSCommon(n[0], d[0]);
    GetFPSInteger(n[1], d[1]);
    GetFPSFraction(n[2], d[2]);
    GetFPSNanoseconds(n[3], d[3]);
    blog(LOG_INFO, "fps: common=%u/%u integer=%u/%u fraction=%u/%u ns=%u/%u", n[0], d[0], n[1], d[1], n[2], d[2], n[3],
         d[3]);
  } else {
    return false;
  }
  return true;
}
