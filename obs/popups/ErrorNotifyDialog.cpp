/*
 * Runs a frameless notice dialog built from a generated form and filled through setters.
 * SetCopyContent turns detail lines into one paragraph each in a label and picks the height, and
 * SetWndHeight can then replace that height. The copy button strips the markup with
 * ParseHtmlContent, puts the text on the clipboard and confirms with a success toast, which is
 * created on the first copy and kept as a child.
 */
#include "ErrorNotifyDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QSpacerItem>

#include "HoverToastWidget.h"
#include "IconFontHelper.h"
#include "PopupText.h"
#include "ui_ErrorNotifyDialog.h"

namespace {
// Opening tag put before every detail line; ParseHtmlContent removes exactly this string, so both
// must keep using this one constant.
const char kLineStart[] = "<p style='line-height:80%'>";
}  // namespace

// Example: the lines {"a","b"} are stored as kLineStart+"a</p>"+kLineStart+"b</p>", and this
// returns "a\nb\n".
QString ParseHtmlContent(const QString& text) {
  QString out = text;
  out.replace(kLineStart, "");
  out.replace("</p>", "\n");
  out.replace("&nbsp;", " ");
  return out;
}

ErrorNotifyDialog::ErrorNotifyDialog(QWidget* parent) : QDialog(parent), ui(new Ui_ErrorNotifyDialog) {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  ui->setupUi(this);
}

ErrorNotifyDialog::~ErrorNotifyDialog() = default;

QSpacerItem* ErrorNotifyDialog::TopSpacer() const { return ui->verticalSpacer; }
QSpacerItem* ErrorNotifyDialog::BottomSpacer() const { return ui->verticalSpacer_2; }

void ErrorNotifyDialog::SetTitle(const QString& title) { ui->title->setText(title); }

void ErrorNotifyDialog::SetInfoContent(const QString& text) { ui->info->setText(text); }

// The fixed height set here replaces any earlier SetWndHeight, so call SetWndHeight after this
// when both are used.
void ErrorNotifyDialog::SetCopyContent(const std::vector<QString>& lines) {
  if (lines.empty()) {
    ui->copyWidget->hide();
    setFixedHeight(213);
    return;
  }
  setFixedHeight(350);
  QString text;
  for (const QString& line : lines) text += kLineStart + line + "</p>";
  ui->copyText->setText(text);
  IconFontHelper::instance().SetIcon(ui->copyBtn, QChar(0xEA18), 14);
}

void ErrorNotifyDialog::SetWndHeight(int height) {
  if (height <= 229) {
    // Heights up to 229 shrink both spacers by the same amount: 200 gives 30 - 30/2 = 15 px each,
    // and 229 gives 30 - 1/2 = 30 px (integer division).
    const int h = 30 - (230 - height) / 2;
    ui->verticalSpacer->changeSize(20, h, QSizePolicy::Minimum, QSizePolicy::Minimum);
    ui->verticalSpacer_2->changeSize(20, h, QSizePolicy::Minimum, QSizePolicy::Minimum);
  }
  setFixedHeight(height);
}

void ErrorNotifyDialog::SingleBtnMode(int, const QString& text) {
  ui->okBtn->setText(text);
  ui->cancelBtn->hide();
  ui->okBtn->setFixedWidth(96);
  // The move is relative to the button's current position, so each call shifts it another 75 px to
  // the right.
  ui->okBtn->move(ui->okBtn->x() + 75, ui->okBtn->y());
}

QString ErrorNotifyDialog::CopyText() const { return ui->copyText->text(); }

void ErrorNotifyDialog::on_okBtn_clicked() { accept(); }
void ErrorNotifyDialog::on_cancelBtn_clicked() { reject(); }
void ErrorNotifyDialog::on_closeBtn_clicked() { reject(); }

void ErrorNotifyDialog::on_copyBtn_clicked() {
  QApplication::clipboard()->setText(ParseHtmlContent(ui->copyText->text()), QClipboard::Clipboard);
  if (!copyToast_) copyToast_ = new HoverToastWidget(this);
  copyToast_->SetSuccessMode();
  copyToast_->SetText(PopupText("Sorvi.CopySuccess"));
  const QRect own = geometry();
  // Centred horizontally over the dialog and 25 px below its top edge; the toast's width comes
  // from SetText, so the text is set first.
  copyToast_->ShowAt(own.left() + (own.width() - copyToast_->width()) / 2, own.top() + 25, true);
}
