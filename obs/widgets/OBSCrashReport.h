// Shows a crash text with copy and exit buttons. UI thread only.
#pragma once

#include <QDialog>

class QPlainTextEdit;

class OBSCrashReport : public QDialog {
  Q_OBJECT

 public:
  OBSCrashReport(QWidget* parent, const char* text);

  OBSCrashReport(const OBSCrashReport&) = delete;
  OBSCrashReport& operator=(const OBSCrashReport&) = delete;

 public slots:
  void CopyClicked();
  void ExitClicked();

 private:
  QPlainTextEdit* textBox;
};
