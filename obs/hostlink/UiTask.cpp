#include "UiTask.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace hostlink {

void PostUiTask(std::function<void()> task) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr)
    return;
  QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

bool OnUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace hostlink
