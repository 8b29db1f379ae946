/*
 * Handles the main window's minimise, restore, list-focus and focus-dump actions and adds two
 * until- conditions. Both resolve a list by object name through List, which accepts only "scenes"
 * and "sources". Unknown verbs return false so that the caller can try other handlers.
 */
#include "WindowFormTestActions.h"

#include <QApplication>
#include <QListWidget>

#include <util/base.h>

#include "window-basic-main.h"

namespace {

QListWidget* List(OBSBasic* main, const QString& name) {
  // Any other name gives null, so a list-focus step with a wrong name reports itself as unknown
  // and its conditions stay false.
  if (name != "scenes" && name != "sources") return nullptr;
  return main->findChild<QListWidget*>(name);
}

}  // namespace

bool RunWindowFormTestAction(OBSBasic* main, const QString& action) {
  const QString verb = action.section(':', 0, 0);
  if (verb == "window-minimize") {
    main->showMinimized();
  } else if (verb == "window-normal") {
    main->showNormal();
  } else if (verb == "list-focus") {
    QListWidget* list = List(main, action.section(':', 1));
    if (!list) return false;
    // until-list-focused also requires the main window to be the active window, so the window is
    // raised and activated first.
    main->raise();
    main->activateWindow();
    if (list->count() > 0 && list->currentRow() < 0) list->setCurrentRow(0);
    list->setFocus(Qt::OtherFocusReason);
    blog(LOG_INFO, "list focus asked: %s (%d rows, visible %d)", list->objectName().toUtf8().constData(),
         list->count(), list->isVisible() ? 1 : 0);
  } else if (verb == "focus-dump") {
    QWidget* focus = QApplication::focusWidget();
    blog(LOG_INFO, "keyboard focus: %s active=%d", focus ? focus->objectName().toUtf8().constData() : "none",
         QApplication::activeWindow() == main ? 1 : 0);
  } else {
    return false;
  }
  return true;
}

void AddWindowFormTestConditions(OBSBasic* main, TestActionSequence::Hooks& hooks) {
  hooks.conditions["list-focused"] = [main](const QString& arg) {
    QListWidget* list = List(main, arg);
    return list && QApplication::activeWindow() == main && QApplication::focusWidget() == list;
  };
  hooks.conditions["list-rows"] = [main](const QString& arg) {
    QListWidget* list = List(main, arg.section('|', 0, 0));
    // The argument is split at "|": "sources|3" holds once the sources list has exactly 3 rows; a
    // missing count reads as 0.
    return list && list->count() == arg.section('|', 1).toInt();
  };
}
