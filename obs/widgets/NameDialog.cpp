/*
 * Runs a modal prompt with a label and a prefilled text field, and returns the trimmed entry
 * through an out parameter.
 */
#include "NameDialog.h"

#include "WidgetsHost.h"
#include "ui_NameDialog.h"

NameDialog::NameDialog(QWidget* parent) : QDialog(parent), ui(new Ui::NameDialog) {
  ui->setupUi(this);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  InstallShortcutFilter(this);
}

NameDialog::~NameDialog() = default;

std::string NameDialog::TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return std::string();
  const size_t last = text.find_last_not_of(" \t");
  // Example: "  a b\t" gives "a b", and a string of only blanks gives an empty one.
  return text.substr(first, last - first + 1);
}

bool NameDialog::AskForName(QWidget* parent, const QString& title, const QString& text,
                            std::string& name, const QString& placeHolder) {
  NameDialog dialog(parent);
  dialog.setWindowTitle(title);
  dialog.ui->label->setText(text);
  // The prefilled text is selected, so typing replaces it.
  dialog.ui->userText->setText(placeHolder);
  dialog.ui->userText->selectAll();

  if (dialog.exec() != QDialog::Accepted)
    return false;

  name = TrimBlanks(dialog.ui->userText->text().toUtf8().toStdString());
  return true;
}
