// Start-up boxes logged instead of shown: the test driver's answer to the
// studio's start-up dialog hook, also installed directly by the tests that run
// the application object in their own process.
#pragma once

#include <QFile>
#include <QString>

#include <cstdlib>

// Appends "title<TAB>text" to the file named by SORVI_DIALOG_LOG and counts the
// box as answered with OK; without the variable the box is shown.
inline bool LogStartupBoxToFile(const QString& title, const QString& text) {
  const char* log = std::getenv("SORVI_DIALOG_LOG");
  if (!log || !*log) return false;
  QFile file(QString::fromLocal8Bit(log));
  if (file.open(QIODevice::Append | QIODevice::Text)) {
    const QString line = title + "\t" + QString(text).replace('\n', "\\n") + "\n";
    file.write(line.toUtf8());
  }
  return true;
}
