// The dark frameless dialog frame of sorvi-live: a title bar with its own
// close buttons, room for the subclass's content and a bottom strip with OK,
// Cancel and a check box. Every button leads to one of two hooks; the base
// closes nothing.
#pragma once

#include <QDialog>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;
class QWidget;

class Ui_PropertiesDialog {
 public:
  QVBoxLayout* verticalLayout = nullptr;
  QWidget* titleWidget = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QPushButton* pushbt_main_close_mac = nullptr;
  QLabel* title = nullptr;
  QPushButton* closeBtn = nullptr;
  QWidget* buttonWidget = nullptr;
  QVBoxLayout* verticalLayout_4 = nullptr;
  QFrame* line = nullptr;
  QWidget* buttonBox = nullptr;
  QCheckBox* checkBox = nullptr;
  QPushButton* cancelBtn = nullptr;
  QPushButton* okBtn = nullptr;

  void setupUi(QDialog* dialog);
};

class PropertiesDialog : public QDialog {
  Q_OBJECT

 public:
  explicit PropertiesDialog(QWidget* parent = nullptr);
  ~PropertiesDialog() override;
  PropertiesDialog(const PropertiesDialog&) = delete;
  PropertiesDialog& operator=(const PropertiesDialog&) = delete;

  virtual void OnOKButtonClick() {}
  virtual void OnCancelButtonClick() {}

 protected:
  Ui_PropertiesDialog* ui;

 private slots:
  void on_okBtn_clicked();
  void on_cancelBtn_clicked();
  void on_closeBtn_clicked();
  void on_pushbt_main_close_mac_clicked();
};
