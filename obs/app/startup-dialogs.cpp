/*
 * Shows start-up message boxes unless the single installed hook answers them first. Both functions
 * ask AnsweredByHook with the final title and text before calling QMessageBox.
 */
#include "startup-dialogs.h"

#include <QMessageBox>

#include <cstdarg>

#include "ICommonApp.h"
#include "base/string_util.h"

namespace {

StartupDialogHook dialogHook = nullptr;

bool AnsweredByHook(const QString& title, const QString& text) { return dialogHook && dialogHook(title, text); }

}  // namespace

void SetStartupDialogHook(StartupDialogHook hook) { dialogHook = hook; }

void ShowStartupErrorBox(QWidget* parent, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The printf-style arguments are formatted once, before the hook sees the text.
  std::string text = base::StringPrintV(format, args);
  va_end(args);
  ICommonApp* app = CommonApp();
  // Without an application object the title is the untranslated "Error".
  QString title = QString::fromUtf8(app ? app->GetString("Error") : "Error");
  if (AnsweredByHook(title, QString::fromUtf8(text.c_str()))) return;
  QMessageBox::critical(parent, title, QString::fromUtf8(text.c_str()));
}

void ShowStartupCritical(QWidget* parent, const QString& title, const QString& text) {
  if (AnsweredByHook(title, text)) return;
  QMessageBox::critical(parent, title, text, QMessageBox::Ok);
}
