/*
 * Puts the given address into the dialog's edit field. The copy button puts whatever that field
 * holds when clicked, edited or not, on the clipboard.
 */
#include "OBSLogReply.h"

#include "WidgetsHost.h"
#include "ui_OBSLogReply.h"

#include <QClipboard>
#include <QGuiApplication>

OBSLogReply::OBSLogReply(QWidget* parent, const QString& url)
    : QDialog(parent), ui(new Ui::OBSLogReply) {
  ui->setupUi(this);
  ui->urlEdit->setText(url);
  InstallShortcutFilter(this);
}

OBSLogReply::~OBSLogReply() = default;

void OBSLogReply::on_copyURL_clicked() {
  QGuiApplication::clipboard()->setText(ui->urlEdit->text());
}
