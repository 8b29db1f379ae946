#include "OBSTranslator.h"

#include <cctype>
#include <cstring>

#include "ICommonApp.h"
#include "MissingTextKeys.h"

namespace {
// Qt's own widgets ask with their class name as the context ("QDialogButtonBox",
// "QPlatformTheme", the tab bar's private "CloseButton", …) for texts of their
// own; those are not locale keys.
bool IsQtContext(const char* context) {
  if (!context) return false;
  if (context[0] == 'Q' && std::isupper(static_cast<unsigned char>(context[1]))) return true;
  return std::strcmp(context, "CloseButton") == 0;
}
}  // namespace

QString OBSTranslator::translate(const char* context, const char* sourceText, const char*, int) const {
  ICommonApp* app = CommonApp();
  if (!app || !app->GetTextLookup() || !sourceText || !*sourceText) return QString();
  const char* out = app->FindText(sourceText);
  if (!out) {
    if (!IsQtContext(context)) NoteMissingTextKey(sourceText);
    return QString();
  }
  return QString::fromUtf8(out);
}
