// sorvi-live's "push from the phone" dialog: the host draws the QR code of a
// landing page carrying the push address and the title (request 815); the
// dialog shows the image file the reply names and then disposes of it.
#pragma once

#include <string>

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;
class QWidget;
struct EncodeQRCodeResponse;
class IpcRequestMgr;

class Ui_ScanCodeWidget {
 public:
  QVBoxLayout* verticalLayout = nullptr;
  QFrame* frame = nullptr;
  QVBoxLayout* verticalLayout1 = nullptr;
  QWidget* titleWidget = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QPushButton* pushbt_main_close_mac = nullptr;
  QLabel* title = nullptr;
  QPushButton* closeBtn = nullptr;
  QWidget* widget = nullptr;
  QVBoxLayout* verticalLayout_2 = nullptr;
  QLabel* labelQRCode = nullptr;
  QLabel* labelScan = nullptr;
  QLabel* labelMobilePush = nullptr;

  void setupUi(QDialog* dialog);
};

class ScanCodeWindow : public QDialog {
  Q_OBJECT

 public:
  explicit ScanCodeWindow(QWidget* parent = nullptr);
  ~ScanCodeWindow() override;
  ScanCodeWindow(const ScanCodeWindow&) = delete;
  ScanCodeWindow& operator=(const ScanCodeWindow&) = delete;

  void SetTitle(const std::string& title);
  void SetStreamAddress(const std::string& address);
  void ShowQRCode();

  const std::string& PageUrl() const { return pageUrl; }
  QLabel* QRCodeLabel() const;

  // The request manager of the host link; tests may hand in their own.
  static void SetRequestMgrForTesting(IpcRequestMgr* mgr);

 private slots:
  void on_closeBtn_clicked();
  void on_pushbt_main_close_mac_clicked();

 private:
  void OnQRCode(const EncodeQRCodeResponse& response);

  Ui_ScanCodeWidget* ui;
  std::string streamAddress;
  std::string pageUrl;
  std::string title;
};
