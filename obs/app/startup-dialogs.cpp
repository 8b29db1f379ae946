#include "startup-dialogs.h"

#include <QFile>
#include <QMessageBox>

#include <cstdarg>
#include <cstdlib>

#include "ICommonApp.h"
#include "base/string_util.h"

namespace {

// True when the box was answered by the test hook.
bool AnsweredByHook(const QString& title, const QString& text) {
  const char* log = std::getenv("SORVI_DIALOG_LOG");
  if (!log || !*log) return false;
  QFile file(QString::fromLocal8Bit(log));
  if (file.open(QIODevice::Append | QIODevice::Text)) {
    QString line = title + "\t" + QString(text).replace('\n', "\\n") + "\n";
    file.write(line.toUtf8());
  }
  return true;
}

}  // namespace

void ShowStartupErrorBox(QWidget* parent, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = base::StringPrintV(format, args);
  va_end(args);
  ICommonApp* app = CommonApp();
  QString title = QString::fromUtf8(app ? app->GetString("Error") : "Error");
  if (AnsweredByHook(title, QString::fromUtf8(text.c_str()))) return;
  QMessageBox::critical(parent, title, QString::fromUtf8(text.c_str()));
}

void ShowStartupCritical(QWidget* parent, const QString& title, const QString& text) {
  if (AnsweredByHook(title, text)) return;
  QMessageBox::critical(parent, title, text, QMessageBox::Ok);
}
