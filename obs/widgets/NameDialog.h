// The studio's modal name prompt. UI thread only.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class NameDialog;
}

class NameDialog : public QDialog {
  Q_OBJECT

 public:
  explicit NameDialog(QWidget* parent);
  ~NameDialog() override;

  NameDialog(const NameDialog&) = delete;
  NameDialog& operator=(const NameDialog&) = delete;

  // Asks for a name; true when the user pressed OK (the name, trimmed of
  // blanks and tabs at both ends, is written only then, also when empty).
  static bool AskForName(QWidget* parent, const QString& title, const QString& text,
                         std::string& name, const QString& placeHolder = QString());

  // Trims spaces and tabs (only those) at both ends.
  static std::string TrimBlanks(const std::string& text);

 private:
  std::unique_ptr<Ui::NameDialog> ui;
};
