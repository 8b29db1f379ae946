#include "UiTask.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "base/happens_before.h"
#include "base/location.h"
#include "base/message_loop.h"

namespace hostlink {

void PostUiTask(std::function<void()> task) {
  if (base::MessageLoop* ui = base::GetUIMessageLoop()) {
    ui->PostTask(FROM_HERE, base::Closure(std::move(task)));
    return;
  }
  // Programs that never set up the base library's UI loop (fuzzers, tools)
  // still reach the Qt main thread when they have an application object.
  // Qt's posted-event queue hands the task over under a lock TSan cannot see.
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, base::HandedOver(std::move(task)), Qt::QueuedConnection);
}

bool OnUiThread() {
  if (base::GetUIMessageLoop() != nullptr)
    return base::IsUIThread();
  QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace hostlink
