// sorvi-live's dialog that shows the live's push address for an external
// encoder; its copy button puts the whole address on the clipboard.
#pragma once

#include <QDialog>

class HoverToastWidget;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;
class QWidget;

class Ui_StreamAddressWidget {
 public:
  QVBoxLayout* verticalLayout = nullptr;
  QFrame* frame = nullptr;
  QVBoxLayout* verticalLayout1 = nullptr;
  // PlaceLiveDialogTitleBar fills titleWidget through closeBtn, and PlaceLiveDialogButtonStrip
  // fills buttonWidget through buttonBox. Both assign them by these exact member names.
  QWidget* titleWidget = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QPushButton* pushbt_main_close_mac = nullptr;
  QLabel* title = nullptr;
  QPushButton* closeBtn = nullptr;
  QWidget* widget = nullptr;
  QVBoxLayout* verticalLayout_2 = nullptr;
  QLabel* labelAddressTips = nullptr;
  QLineEdit* editAddress = nullptr;
  QWidget* buttonWidget = nullptr;
  QVBoxLayout* verticalLayout_4 = nullptr;
  QFrame* line = nullptr;
  QWidget* buttonBox = nullptr;
  QHBoxLayout* horizontalLayout_2 = nullptr;
  QPushButton* cancelBtn = nullptr;
  QPushButton* okBtn = nullptr;

  void setupUi(QDialog* dialog);
};

class StreamAddressWindow : public QDialog {
  Q_OBJECT

 public:
  explicit StreamAddressWindow(QWidget* parent = nullptr);
  ~StreamAddressWindow() override;
  StreamAddressWindow(const StreamAddressWindow&) = delete;
  StreamAddressWindow& operator=(const StreamAddressWindow&) = delete;

  void SetStreamAddress(const QString& address);
  void ShowSuccessToast();

  // Both accessors hand out the dialog's own objects; Toast() stays null until the first
  // ShowSuccessToast.
  Ui_StreamAddressWidget* Form() const { return ui; }
  HoverToastWidget* Toast() const { return toast; }

 private slots:
  void on_okBtn_clicked();
  void on_cancelBtn_clicked();
  void on_closeBtn_clicked();
  void on_pushbt_main_close_mac_clicked();

 private:
  // Made in the constructor and deleted in the destructor; the widgets it points to are children
  // of the dialog.
  Ui_StreamAddressWidget* ui;
  // Made on the first ShowSuccessToast as a child of the dialog, which then deletes it.
  HoverToastWidget* toast = nullptr;
};
