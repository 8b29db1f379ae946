// Locale texts of the shared pop-ups: the application's text for a key, or
// the key itself when there is no application object (or no text).
#pragma once

#include <QString>

QString PopupText(const char* key);

// Registers the pictures of the pop-ups (a static library's resources).
void EnsurePopupResources();
