// Test instrument: answers the source-selection dialog, the information
// boxes it raises and file dialogs while a test action runs a step that
// opens them, so the action's modal loop ends without a user. Only test
// actions use it.
// UI thread only.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

class ModalTestAnswers : public QObject {
 public:
  // Each name is typed into the dialog's name field, then OK is pressed;
  // with no name left the dialog is cancelled. A file dialog takes the next
  // name as the chosen file. Boxes are closed with OK.
  explicit ModalTestAnswers(QStringList names);
  ModalTestAnswers(const ModalTestAnswers&) = delete;
  ModalTestAnswers& operator=(const ModalTestAnswers&) = delete;

 private:
  void Poll();

  QStringList names_;
  QTimer timer_;
  QObject* answering_ = nullptr;
};
