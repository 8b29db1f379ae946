/*
 * Polls every 10 ms for the application's active modal widget and answers it with a queued call:
 * the source-selection dialog gets the next name and OK, or is rejected when no name is left; a
 * file dialog takes the next name as its file; a message box is accepted. answering_ holds the
 * dialog whose answer is still queued.
 */
#include "ModalTestAnswers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <obs.h>

#include "OBSBasicSourceSelect.h"

ModalTestAnswers::ModalTestAnswers(QStringList names) : names_(std::move(names)) {
  timer_.setInterval(10);
  connect(&timer_, &QTimer::timeout, this, &ModalTestAnswers::Poll);
  timer_.start();
}

void ModalTestAnswers::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  // The same dialog stays active until its queued answer has run; skipping it keeps a later poll
  // from answering twice or taking a second name.
  if (!modal || modal == answering_) return;
  blog(LOG_INFO, "test answers: %s", modal->metaObject()->className());
  if (auto* select = qobject_cast<OBSBasicSourceSelect*>(modal)) {
    // Answered once per showing: an answer that keeps it open gets the next one.
    answering_ = select;
    if (names_.isEmpty()) {
      QTimer::singleShot(0, select, &QDialog::reject);
      return;
    }
    select->SourceName()->setText(names_.takeFirst());
    QAbstractButton* ok = select->ButtonBox()->button(QDialogButtonBox::Ok);
    // Queued with the dialog as context, so Qt drops the call if the dialog is destroyed first,
    // and the answer runs after this poll has returned.
    QTimer::singleShot(0, ok, [this, ok] {
      ok->click();
      answering_ = nullptr;
    });
  } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
    answering_ = files;
    // An empty name cancels the file dialog, just as an empty list does.
    const QString file = names_.isEmpty() ? QString() : names_.takeFirst();
    QTimer::singleShot(0, files, [this, files, file] {
      if (file.isEmpty()) {
        files->reject();
      } else {
        // selectFile leaves a focused name field as it is: type into it.
        if (auto* name = files->findChild<QLineEdit*>("fileNameEdit"))
          name->setText(file);
        else
          files->selectFile(file);
        static_cast<QDialog*>(files)->accept();
      }
      answering_ = nullptr;
    });
  } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    answering_ = box;
    QTimer::singleShot(0, box, [this, box] {
      box->accept();
      answering_ = nullptr;
    });
  }
}
