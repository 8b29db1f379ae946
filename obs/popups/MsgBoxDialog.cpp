/*
 * Runs a frameless message box. The button mode stored by SetBtnMode decides what each click makes
 * exec() return, and both close buttons go through Close.
 */
#include "MsgBoxDialog.h"

#include "ui_MsgBoxDialog.h"

MsgBoxDialog::MsgBoxDialog(QWidget* parent) : QDialog(parent), ui(new Ui_MessageBoxWidget) {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  ui->setupUi(this);
  ui->closeBtn->hide();
}

MsgBoxDialog::~MsgBoxDialog() = default;

void MsgBoxDialog::SetTitle(const QString& title) { ui->title->setText(title); }
void MsgBoxDialog::SetInfoContent(const QString& text) { ui->info->setText(text); }

void MsgBoxDialog::SetBtnMode(MsgBoxBtnMode newMode, const std::vector<QString>& texts) {
  mode = newMode;
  if (mode == 0) {
    ui->cancelBtn->hide();
    if (!texts.empty()) ui->okBtn->setText(texts[0]);
  } else if (mode == 1 || mode == 2) {
    ui->okBtn->show();
    ui->cancelBtn->show();
    // Modes 1 and 2 take new labels only when at least two texts are given, and otherwise keep the
    // form's labels. Any other mode changes no button but is still stored.
    if (texts.size() >= 2) {
      ui->okBtn->setText(texts[0]);
      ui->cancelBtn->setText(texts[1]);
    }
  }
}

void MsgBoxDialog::SetWndHeight(int height) { setFixedHeight(height); }

void MsgBoxDialog::on_okBtn_clicked() {
  if (mode == 2)
    done(2);
  else
    accept();
}

void MsgBoxDialog::on_cancelBtn_clicked() {
  if (mode == 2)
    done(1);
  else
    reject();
}

void MsgBoxDialog::Close() {
  if (mode == 2)
    done(0);
  else
    reject();
}

void MsgBoxDialog::on_closeBtn_clicked() { Close(); }
void MsgBoxDialog::on_pushbt_main_close_mac_clicked() { Close(); }
