#include "OBSTranslator.h"

#include "ICommonApp.h"

QString OBSTranslator::translate(const char*, const char* sourceText, const char*, int) const {
  ICommonApp* app = CommonApp();
  const char* out = nullptr;
  if (!app || !app->GetTextLookup() || !sourceText || !text_lookup_getstr(app->GetTextLookup(), sourceText, &out))
    return QString();
  return QString::fromUtf8(out);
}
