/*
 * Runs test actions inside the studio window. "await-rect:<target>" finds a widget or scene tab
 * and polls it for 60 seconds, logging its screen rectangle each time it changes, so a test
 * reading the log learns where to look in a screenshot. Targets are "row@<name>", "more@<name>",
 * "menu:<string key>", "tab@<tab text>" or an object name.
 */
#include "LiveTestActions.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QWidgetAction>

#include <chrono>
#include <memory>

#include <util/base.h>

#include "MsgItemBuddy.h"
#include "OBSApp.h"
#include "window-basic-main.h"

namespace {

MsgItemBuddy* RowOf(OBSBasic* main, const QString& name) {
  // A row matches on its exact name or on the "<name>:" prefix.
  for (MsgItemBuddy* row : main->findChildren<MsgItemBuddy*>())
    // Appended rows show "<name>: ".
    if (row->isVisible() && (row->GetDisplayName() == name || row->GetDisplayName().startsWith(name + ":")))
      return row;
  return nullptr;
}

QWidget* Find(OBSBasic* main, const QString& target) {
  if (target.startsWith("row@")) return RowOf(main, target.mid(4));
  if (target.startsWith("more@")) {
    MsgItemBuddy* row = RowOf(main, target.mid(5));
    auto* more = row ? row->findChild<QWidget*>("moreFuncBtn") : nullptr;
    return more && more->isVisible() ? more : nullptr;
  }
  if (target.startsWith("menu:")) {
    // The key is looked up in the app's strings, so labels are compared with the text shown.
    const QString text = QString::fromUtf8(App()->GetString(target.mid(5).toUtf8().constData()));
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* menu = qobject_cast<QMenu*>(top);
      if (!menu || !menu->isVisible()) continue;
      for (QAction* action : menu->actions()) {
        auto* item = qobject_cast<QWidgetAction*>(action);
        QWidget* widget = item ? item->defaultWidget() : nullptr;
        if (!widget || !widget->isVisible()) continue;
        for (QLabel* label : widget->findChildren<QLabel*>())
          if (label->text() == text) return widget;
      }
    }
    return nullptr;
  }
  // Otherwise the first visible widget with that object name.
  for (QWidget* widget : main->findChildren<QWidget*>(target))
    if (widget->isVisible()) return widget;
  return nullptr;
}

// Where `target` is shown, in screen coordinates; empty when it is not.
QRect ShownRect(OBSBasic* main, const QString& target) {
  if (target.startsWith("tab@")) {
    auto* bar = main->findChild<QTabBar*>("sceneTabBar");
    if (!bar || !bar->isVisible()) return QRect();
    for (int i = 0; i < bar->count(); ++i) {
      if (bar->tabText(i) != target.mid(4)) continue;
      const QRect tab = bar->tabRect(i);
      // tabRect is in the bar's coordinates, so it is mapped to the screen.
      return QRect(bar->mapToGlobal(tab.topLeft()), tab.size());
    }
    return QRect();
  }
  QWidget* widget = Find(main, target);
  return widget ? QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()) : QRect();
}

}  // namespace

bool RunLiveTestAction(OBSBasic* main, const QString& action) {
  // False for any other action, leaving it to other handlers.
  if (!action.startsWith("await-rect:")) return false;
  const QString target = action.mid(int(strlen("await-rect:")));
  // Becomes null if the window is destroyed; the poll then sees an empty rectangle.
  QPointer<OBSBasic> window(main);
  auto* poll = new QTimer(main);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Shared so every tick of the copied lambda sees the same value; it stays null until the target
  // is shown.
  auto last = std::make_shared<QRect>();
  QObject::connect(poll, &QTimer::timeout, main, [window, poll, target, deadline, last] {
    const QRect rect = window ? ShownRect(window, target) : QRect();
    if (!rect.isEmpty()) {
      // Logged again whenever it moves (the layout may still change).
      if (rect != *last) {
        *last = rect;
        blog(LOG_INFO, "test rect %s: %d %d %d %d", target.toUtf8().constData(), rect.x(), rect.y(), rect.width(),
             rect.height());
      }
    }
    // Polling goes on until the deadline even after the target is found, to log later moves.
    if (std::chrono::steady_clock::now() < deadline) return;
    // A null last rectangle means the target was never shown.
    if (last->isNull()) blog(LOG_WARNING, "test rect %s: never shown", target.toUtf8().constData());
    poll->stop();
    // deleteLater because the timer is removed from within its own timeout.
    poll->deleteLater();
  });
  // What the target looks like now (for a test that never sees it shown).
  int candidates = 0, shown = 0;
  QString hidden;
  for (QWidget* widget : main->findChildren<QWidget*>(target)) {
    ++candidates;
    shown += widget->isVisible() ? 1 : 0;
    // Walks the ancestors up to the window, listing each one hidden itself.
    for (QWidget* w = widget; w && w != main; w = w->parentWidget())
      if (w->isHidden()) hidden += w->objectName() + "(" + w->metaObject()->className() + ") ";
  }
  blog(LOG_INFO, "test await %s (window %s, %d named, %d shown; hidden: %s)", target.toUtf8().constData(),
       main->isVisible() ? "shown" : "hidden", candidates, shown, hidden.toUtf8().constData());
  // Every 20 ms, about 3000 polls before the deadline.
  poll->start(20);
  return true;
}
