#include "ErrorNotifyDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "HoverToastWidget.h"
#include "IconFontHelper.h"
#include "PopupText.h"

namespace {
const char kStyle[] =
    "QFrame#frame { background: #FFFFFF; border-radius: 8px; }"
    "QWidget#titleWidget { background: #E6EBF0; border-top-left-radius: 8px; border-top-right-radius: 8px; }"
    "QLabel { font-family: \"微软雅黑\"; }"
    "QLabel#title { font-size: 16px; color: #333333; }"
    "QLabel#info { font-size: 14px; color: #333333; }"
    "QLabel#copyText { font-size: 14px; color: rgba(25,31,37,0.56); }"
    "QWidget#copyWidget { background: #F0F2F5; }"
    "QPushButton#closeBtn { background: transparent; border: none; image: url(:/res/images/close_normal.png); }"
    "QPushButton#closeBtn:hover { image: url(:/res/images/close_hover.png); }"
    "QPushButton#okBtn { border-radius: 4px; background: #3296FA; color: #FFFFFF; }"
    "QPushButton#cancelBtn { border-radius: 4px; background: #F7F7F7; color: #333333; border: 1px solid #D9D9D9; }"
    "QPushButton#cancelBtn:hover { color: #3296FA; border-color: #3296FA; }"
    "QPushButton#copyBtn { font-family: \"kxiconfont\"; font-size: 20px; background-color: transparent; color: #7D8790; }"
    "QPushButton#copyBtn:hover { color: #3296FA; }";
const char kLineStart[] = "<p style='line-height:80%'>";
}  // namespace

QString ParseHtmlContent(const QString& text) {
  QString out = text;
  out.replace(kLineStart, "");
  out.replace("</p>", "\n");
  out.replace("&nbsp;", " ");
  return out;
}

ErrorNotifyDialog::ErrorNotifyDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("ErrorNotifyDialog");
  setWindowTitle("Dialog");
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowModality(Qt::WindowModal);
  setStyleSheet(kStyle);
  resize(420, 350);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* frame = new QFrame(this);
  frame->setObjectName("frame");
  outer->addWidget(frame);
  auto* rows = new QVBoxLayout(frame);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);

  auto* titleWidget = new QWidget(frame);
  titleWidget->setObjectName("titleWidget");
  titleWidget->setFixedHeight(48);
  auto* titleRow = new QHBoxLayout(titleWidget);
  titleRow->setContentsMargins(30, 0, 25, 0);
  titleRow->setSpacing(0);
  title_ = new QLabel(QString::fromUtf8("传输异常"), titleWidget);
  title_->setObjectName("title");
  title_->setMinimumHeight(42);
  title_->setWordWrap(true);
  auto* closeBtn = new QPushButton(titleWidget);
  closeBtn->setObjectName("closeBtn");
  closeBtn->setFixedSize(16, 16);
  titleRow->addWidget(title_);
  titleRow->addWidget(closeBtn);
  rows->addWidget(titleWidget);

  auto* body = new QWidget(frame);
  body->setObjectName("widget");
  auto* bodyRows = new QVBoxLayout(body);
  bodyRows->setContentsMargins(30, 0, 30, 0);
  bodyRows->setSpacing(0);
  topSpacer_ = new QSpacerItem(20, 30, QSizePolicy::Minimum, QSizePolicy::Fixed);
  bodyRows->addItem(topSpacer_);
  info_ = new QLabel(body);
  info_->setObjectName("info");
  info_->setMinimumHeight(40);
  info_->setWordWrap(true);
  bodyRows->addWidget(info_);
  bodyRows->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Expanding));
  copyWidget_ = new QWidget(body);
  copyWidget_->setObjectName("copyWidget");
  copyWidget_->setMinimumSize(360, 132);
  copyText_ = new QLabel(copyWidget_);
  copyText_->setObjectName("copyText");
  copyText_->setGeometry(12, 10, 331, 101);
  copyText_->setMaximumHeight(103);
  copyText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  copyText_->setWordWrap(true);
  auto* copyBtn = new QPushButton(copyWidget_);
  copyBtn->setObjectName("copyBtn");
  copyBtn->setGeometry(330, 110, 21, 21);
  copyBtn->setText(QString(QChar(0xEA18)));
  bodyRows->addWidget(copyWidget_);
  bottomSpacer_ = new QSpacerItem(20, 30, QSizePolicy::Minimum, QSizePolicy::Expanding);
  bodyRows->addItem(bottomSpacer_);
  rows->addWidget(body);

  auto* buttonWidget = new QWidget(frame);
  buttonWidget->setObjectName("buttonWidget");
  auto* buttonRows = new QVBoxLayout(buttonWidget);
  buttonRows->setContentsMargins(0, 0, 0, 0);
  buttonRows->setSpacing(0);
  auto* line = new QFrame(buttonWidget);
  line->setObjectName("line");
  line->setFrameShape(QFrame::HLine);
  line->setMinimumHeight(1);
  line->setStyleSheet("border-top: 1px solid #EFEFEF;");
  buttonRows->addWidget(line);
  auto* buttonBox = new QWidget(buttonWidget);
  buttonBox->setObjectName("buttonBox");
  buttonBox->setMinimumHeight(54);
  okBtn_ = new QPushButton(QCoreApplication::translate("ErrorNotifyDialog", "OK"), buttonBox);
  okBtn_->setObjectName("okBtn");
  okBtn_->setGeometry(225, 8, 76, 36);
  okBtn_->setMinimumSize(76, 36);
  cancelBtn_ = new QPushButton(QCoreApplication::translate("ErrorNotifyDialog", "Cancel"), buttonBox);
  cancelBtn_->setObjectName("cancelBtn");
  cancelBtn_->setGeometry(313, 8, 76, 36);
  buttonRows->addWidget(buttonBox);
  rows->addWidget(buttonWidget);

  QMetaObject::connectSlotsByName(this);
}

void ErrorNotifyDialog::SetTitle(const QString& title) { title_->setText(title); }

void ErrorNotifyDialog::SetInfoContent(const QString& text) { info_->setText(text); }

void ErrorNotifyDialog::SetCopyContent(const std::vector<QString>& lines) {
  if (lines.empty()) {
    copyWidget_->hide();
    setFixedHeight(213);
    return;
  }
  setFixedHeight(350);
  QString text;
  for (const QString& line : lines) text += kLineStart + line + "</p>";
  copyText_->setText(text);
  IconFontHelper::instance().SetIcon(findChild<QPushButton*>("copyBtn"), QChar(0xEA18), 14);
}

void ErrorNotifyDialog::SetWndHeight(int height) {
  if (height <= 229) {
    const int h = 30 - (230 - height) / 2;
    topSpacer_->changeSize(20, h, QSizePolicy::Minimum, QSizePolicy::Minimum);
    bottomSpacer_->changeSize(20, h, QSizePolicy::Minimum, QSizePolicy::Minimum);
  }
  setFixedHeight(height);
}

void ErrorNotifyDialog::SingleBtnMode(int, const QString& text) {
  okBtn_->setText(text);
  cancelBtn_->hide();
  okBtn_->setFixedWidth(96);
  okBtn_->move(okBtn_->x() + 75, okBtn_->y());
}

QString ErrorNotifyDialog::CopyText() const { return copyText_->text(); }

void ErrorNotifyDialog::on_okBtn_clicked() { accept(); }
void ErrorNotifyDialog::on_cancelBtn_clicked() { reject(); }
void ErrorNotifyDialog::on_closeBtn_clicked() { reject(); }

void ErrorNotifyDialog::on_copyBtn_clicked() {
  QApplication::clipboard()->setText(ParseHtmlContent(copyText_->text()), QClipboard::Clipboard);
  if (!copyToast_) copyToast_ = new HoverToastWidget(this);
  copyToast_->SetSuccessMode();
  copyToast_->SetText(PopupText("Sorvi.CopySuccess"));
  const QRect own = geometry();
  copyToast_->ShowAt(own.left() + (own.width() - copyToast_->width()) / 2, own.top() + 25, true);
}
