// Locale texts and the file-dialog parent of the properties view.
// UI thread only.
#pragma once

#include <QString>

class QWidget;

namespace properties_view {

// The current locale's text of `key` through the running application (else
// through the widgets host), or the key itself when there is no text for it.
QString Text(const char* key);

// The application's main window while it exists, else nullptr.
QWidget* MainWindowOrNull();

// Registers the view's resources (the live build's images) once.
void InitResources();

}  // namespace properties_view
