#include "ZOLQtMainThreadPoster.h"

#include <QCoreApplication>
#include <QMetaObject>

ZOLMainThreadPoster ZOLQtMainThreadPoster() {
  return [](std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;  // no event loop yet: the ping stays pending
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
  };
}
