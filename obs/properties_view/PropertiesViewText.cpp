#include "PropertiesViewText.h"

#include <QCoreApplication>

#include "ICommonApp.h"
#include "OBSApp.h"
#include "StudioImages.h"
#include "WidgetsHost.h"

namespace properties_view {

QString Text(const char* key) {
  if (ICommonApp* app = CommonApp())
    return QString::fromUtf8(app->GetString(key));
  // Programs without the studio's application object (the conference mode,
  // tests) give their texts through the widgets host.
  return WidgetsText(key);
}

QWidget* MainWindowOrNull() {
  auto* app = qobject_cast<OBSApp*>(QCoreApplication::instance());
  return app ? static_cast<QWidget*>(app->GetMainWindow()) : nullptr;
}

void InitResources() {
  static const bool done = [] {
    InitStudioImages();
    return true;
  }();
  (void)done;
}

}  // namespace properties_view
