/*
 * Builds an 800x600 dialog that shows a crash text, read as UTF-8, in an unwrapped fixed-width
 * box. One button copies the whole text to the clipboard and the other ends the process.
 */
#include "OBSCrashReport.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

OBSCrashReport::OBSCrashReport(QWidget* parent, const char* text) : QDialog(parent) {
  QPushButton* copyButton = new QPushButton;
  copyButton->setText("Copy crash log");
  QPushButton* exitButton = new QPushButton;
  exitButton->setText("Exit");

  textBox = new QPlainTextEdit;
  textBox->setPlainText(QString::fromUtf8(text));
  textBox->setLineWrapMode(QPlainTextEdit::NoWrap);
  textBox->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  QHBoxLayout* buttonLayout = new QHBoxLayout;
  buttonLayout->addWidget(copyButton);
  buttonLayout->addWidget(exitButton);

  QVBoxLayout* mainLayout = new QVBoxLayout;
  mainLayout->addWidget(textBox);
  mainLayout->addItem(buttonLayout);
  setLayout(mainLayout);

  connect(copyButton, &QPushButton::clicked, this, &OBSCrashReport::CopyClicked);
  connect(exitButton, &QPushButton::clicked, this, &OBSCrashReport::ExitClicked);

  resize(800, 600);
  setWindowTitle("Oops, OBS has crashed!");
}

void OBSCrashReport::CopyClicked() {
  QGuiApplication::clipboard()->setText(textBox->toPlainText());
}

// Ends the process at once with status -1 through std::exit, without closing the dialog or
// returning to the event loop.
void OBSCrashReport::ExitClicked() { std::exit(-1); }
