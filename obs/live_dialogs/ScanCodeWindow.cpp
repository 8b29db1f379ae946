/*
 * Shows the QR code of a landing page for a push address in a floating dialog. SetStreamAddress
 * builds the page address from the stored title and sends an encode request through the request
 * manager. The reply names an image file, which the dialog loads into the 160-px label and then
 * hands to DisposeQrFile. A reply that arrives after the dialog object is gone still disposes of
 * the file.
 */
#include "ScanCodeWindow.h"

#include <memory>

#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <obs/util/base.h>

#include "IPCClientManager.h"
#include "IpcCmds.h"
#include "IpcRequestMgr.h"
#include "LiveCommentRequests.h"
#include "LiveDialogFrame.h"
#include "PopupText.h"
#include "ScanCodeUtil.h"

namespace {
IpcRequestMgr* g_testRequestMgr = nullptr;

// A manager set by SetRequestMgrForTesting wins over the host link's manager for every
// ScanCodeWindow, until it is set back to null.
IpcRequestMgr* RequestMgr() {
  return g_testRequestMgr ? g_testRequestMgr : IPCClientManager::instance()->GetRequestMgr();
}
}  // namespace

void Ui_ScanCodeWidget::setupUi(QDialog* dialog) {
  SetUpLiveDialog(dialog, "ScanCodeWidget", 420, 280,
                  QStringLiteral("QDialog#ScanCodeWidget{border:1px solid rgba(255,255,255,0.08);}"
                                 "QFrame#frame{background:#2C2D2F;color:#FFFFFF;font-family:\"微软雅黑\";"
                                 "border-radius:3px;}"
                                 "QLabel#labelScan,QLabel#labelMobilePush{font-size:12px;"
                                 "color:rgba(255,255,255,0.48);}"
                                 "QLabel#labelQRCode{border:2px solid #FFFFFF;}"));

  verticalLayout = MakeTightColumn(dialog, "verticalLayout");
  frame = new QFrame(dialog);
  frame->setObjectName(QStringLiteral("frame"));
  verticalLayout1 = MakeTightColumn(frame, "verticalLayout1");

  verticalLayout1->addWidget(PlaceLiveDialogTitleBar(this, frame, PopupText("Sorvi.PushDevice.ScanCode"), false));

  widget = new QWidget(frame);
  widget->setObjectName(QStringLiteral("widget"));
  verticalLayout_2 = new QVBoxLayout(widget);
  verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
  verticalLayout_2->setSpacing(2);
  verticalLayout_2->addItem(new QSpacerItem(20, 26, QSizePolicy::Minimum, QSizePolicy::Expanding));
  labelQRCode = new QLabel(widget);
  labelQRCode->setObjectName(QStringLiteral("labelQRCode"));
  labelQRCode->setFixedSize(160, 160);
  labelQRCode->setScaledContents(true);
  verticalLayout_2->addWidget(labelQRCode, 0, Qt::AlignHCenter);
  verticalLayout_2->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));
  labelScan = new QLabel(widget);
  labelScan->setObjectName(QStringLiteral("labelScan"));
  labelScan->setText(PopupText("Sorvi.ScanCodeTips1"));
  verticalLayout_2->addWidget(labelScan, 0, Qt::AlignHCenter);
  labelMobilePush = new QLabel(widget);
  labelMobilePush->setObjectName(QStringLiteral("labelMobilePush"));
  labelMobilePush->setText(PopupText("Sorvi.ScanCodeTips2"));
  verticalLayout_2->addWidget(labelMobilePush, 0, Qt::AlignHCenter);
  verticalLayout_2->addItem(new QSpacerItem(20, 26, QSizePolicy::Minimum, QSizePolicy::Expanding));
  verticalLayout1->addWidget(widget);
  verticalLayout->addWidget(frame);

  QMetaObject::connectSlotsByName(dialog);
}

// The parent argument is not used: the dialog is made without a parent, and
// SetUpFloatingLiveDialog runs setupUi on it.
ScanCodeWindow::ScanCodeWindow(QWidget*) : QDialog(nullptr, Qt::FramelessWindowHint), ui(new Ui_ScanCodeWidget) {
  SetUpFloatingLiveDialog(this, ui);
  ui->closeBtn->hide();
}

ScanCodeWindow::~ScanCodeWindow() {
  delete ui;
}

QLabel* ScanCodeWindow::QRCodeLabel() const {
  return ui->labelQRCode;
}

void ScanCodeWindow::SetRequestMgrForTesting(IpcRequestMgr* mgr) {
  g_testRequestMgr = mgr;
}

void ScanCodeWindow::SetTitle(const std::string& text) {
  // Only stores the title. The page address picks it up on the next SetStreamAddress, so the title
  // has to be set first.
  title = text;
}

void ScanCodeWindow::SetStreamAddress(const std::string& address) {
  streamAddress = address;
  // Every call rebuilds the page address and sends a fresh encode request, even when the address
  // has not changed.
  pageUrl = scan_code::PageUrl(streamAddress, title);
  ShowQRCode();
}

void ScanCodeWindow::ShowQRCode() {
  EncodeQRCodeRequest request;
  request.text = pageUrl;
  // Asks for a 160-px image, the size of labelQRCode.
  request.width = 160;
  std::string text;
  ClassToJsonStr(&text, request, false);

  // The reply may come after the dialog has closed: it then shows nothing,
  // but the image file is still disposed of, so no QR files pile up.
  QPointer<ScanCodeWindow> self(this);
  auto ok = [self](const EncodeQRCodeResponse& response) {
    if (self) {
      self->OnQRCode(response);
      return;
    }
    // With no dialog left to show it, QImageReader checks whether the file reads as an image
    // without keeping a pixmap. An empty path skips the check, and KeepReason then keeps it as "no
    // file named".
    const bool image = !response.qrcode_file_path.empty() &&
                       QImageReader(QString::fromUtf8(response.qrcode_file_path.c_str())).canRead();
    scan_code::DisposeQrFile(response.qrcode_file_path, image);
  };
  // A failed request is only logged; the label keeps whatever code it showed before.
  auto fail = [](const ErrorResult& error) {
    blog(LOG_WARNING, "get qrcode failed, %s", error.error.c_str());
  };
  RequestMgr()->SendRequest(IPC_CMDS_EX::ShowQRCode, text,
                            std::make_shared<IpcRequestContextImpl<EncodeQRCodeResponse>>(ok, fail));
}

void ScanCodeWindow::OnQRCode(const EncodeQRCodeResponse& response) {
  const QString path = QString::fromUtf8(response.qrcode_file_path.c_str());
  QPixmap pixmap;
  // A failed load sets an empty pixmap, so a code from an earlier address is cleared and not left
  // on screen.
  const bool loaded = !path.isEmpty() && pixmap.load(path);
  ui->labelQRCode->setPixmap(
      loaded ? pixmap.scaled(160, 160, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : QPixmap());
  // The pixmap already holds the decoded pixels, so the file can go right after the label is set.
  scan_code::DisposeQrFile(response.qrcode_file_path, loaded);
}

void ScanCodeWindow::on_closeBtn_clicked() {
  reject();
}

void ScanCodeWindow::on_pushbt_main_close_mac_clicked() {
  reject();
}
