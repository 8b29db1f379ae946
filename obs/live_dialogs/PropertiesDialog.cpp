#include "PropertiesDialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "LiveDialogStyle.h"
#include "LiveDialogTitleBar.h"
#include "PopupText.h"

void Ui_PropertiesDialog::setupUi(QDialog* dialog) {
  dialog->setObjectName(QStringLiteral("PropertiesDialog"));
  dialog->resize(580, 545);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setWindowTitle(QStringLiteral("Dialog"));
  dialog->setStyleSheet(
      QStringLiteral("QDialog#PropertiesDialog{border:1px solid rgba(0,0,0,1);font-family:\"微软雅黑\";"
                     "background:#2C2D2F;color:#FFFFFF;border-radius:3px;}") +
      QString::fromUtf8(live_dialog_style::kFrameParts));

  verticalLayout = new QVBoxLayout(dialog);
  verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  verticalLayout->setSpacing(0);
  verticalLayout->setContentsMargins(1, 1, 1, 1);

  const LiveDialogTitleBar bar = MakeLiveDialogTitleBar(dialog, QStringLiteral("title"), true);
  titleWidget = bar.widget;
  horizontalLayout = bar.layout;
  pushbt_main_close_mac = bar.macClose;
  title = bar.title;
  closeBtn = bar.close;
  verticalLayout->addWidget(titleWidget);

  buttonWidget = new QWidget(dialog);
  buttonWidget->setObjectName(QStringLiteral("buttonWidget"));
  buttonWidget->setFixedHeight(48);
  verticalLayout_4 = new QVBoxLayout(buttonWidget);
  verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
  verticalLayout_4->setContentsMargins(0, 0, 0, 0);
  line = new QFrame(buttonWidget);
  line->setObjectName(QStringLiteral("line"));
  line->setMinimumHeight(1);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.08);"));
  verticalLayout_4->addWidget(line);
  buttonBox = new QWidget(buttonWidget);
  buttonBox->setObjectName(QStringLiteral("buttonBox"));
  buttonBox->setMinimumHeight(54);
  checkBox = new QCheckBox(buttonBox);
  checkBox->setObjectName(QStringLiteral("checkBox"));
  checkBox->setGeometry(20, 16, 120, 20);
  checkBox->setChecked(false);
  checkBox->setText(QStringLiteral("CheckBox"));
  checkBox->setStyleSheet(QStringLiteral(
      "QCheckBox{spacing:8px;color:rgba(255,255,255,0.8);}"
      "QCheckBox:disabled{color:rgba(255,255,255,0.32);}"
      "QCheckBox::indicator{width:16px;height:16px;}"
      "QCheckBox::indicator:unchecked{image:url(:/res/images/checkBox.png);}"
      "QCheckBox::indicator:unchecked:hover{image:url(:/res/images/checkBoxHover.png);}"
      "QCheckBox::indicator:unchecked:pressed{image:url(:/res/images/checkBoxPressed.png);}"
      "QCheckBox::indicator:checked{image:url(:/res/images/checkBoxPressed.png);}"
      "QCheckBox::indicator:checked:hover{image:url(:/res/images/checkBoxPressed.png);}"
      "QCheckBox::indicator:checked:pressed{image:url(:/res/images/checkBoxHover.png);}"));
  cancelBtn = new QPushButton(buttonBox);
  cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
  cancelBtn->setGeometry(430, 9, 60, 28);
  cancelBtn->setText(PopupText("Cancel"));
  okBtn = new QPushButton(buttonBox);
  okBtn->setObjectName(QStringLiteral("okBtn"));
  okBtn->setGeometry(498, 8, 60, 28);
  okBtn->setText(PopupText("OK"));
  verticalLayout_4->addWidget(buttonBox);
  verticalLayout->addWidget(buttonWidget);

  QMetaObject::connectSlotsByName(dialog);
}

PropertiesDialog::PropertiesDialog(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint), ui(new Ui_PropertiesDialog) {
  ui->setupUi(this);
  ui->closeBtn->hide();
}

PropertiesDialog::~PropertiesDialog() {
  delete ui;
}

void PropertiesDialog::on_okBtn_clicked() {
  OnOKButtonClick();
}

void PropertiesDialog::on_cancelBtn_clicked() {
  OnCancelButtonClick();
}

void PropertiesDialog::on_closeBtn_clicked() {
  OnCancelButtonClick();
}

void PropertiesDialog::on_pushbt_main_close_mac_clicked() {
  OnCancelButtonClick();
}
