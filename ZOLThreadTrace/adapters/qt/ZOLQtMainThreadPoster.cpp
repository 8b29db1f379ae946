#include "ZOLQtMainThreadPoster.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

#include "base/happens_before.h"

ZOLMainThreadPoster ZOLQtMainThreadPoster() {
  return [](std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;  // no event loop yet: the ping stays pending
    // Qt's queue hands the task to the main thread under locks that
    // ThreadSanitizer does not see: the hand-over is marked.
    QMetaObject::invokeMethod(app, base::HandedOver(std::move(task)), Qt::QueuedConnection);
  };
}
