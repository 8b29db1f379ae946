/*
 * Builds the shared dark frameless dialog form and sends each of its buttons to one of two virtual
 * hooks. setupUi stacks the title bar and the bottom strip in one column, and places the check
 * box, Cancel and OK at fixed positions inside the strip's box. OK calls OnOKButtonClick; Cancel
 * and both close controls call OnCancelButtonClick.
 */
#include "PropertiesDialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "LiveDialogFrame.h"
#include "PopupText.h"
#include "TextRoom.h"

void Ui_PropertiesDialog::setupUi(QDialog* dialog) {
  SetUpLiveDialog(dialog, "PropertiesDialog", 580, 545,
                  QStringLiteral("QDialog#PropertiesDialog{border:1px solid rgba(0,0,0,1);font-family:\"微软雅黑\";"
                                 "background:#2C2D2F;color:#FFFFFF;border-radius:3px;}"));

  verticalLayout = new QVBoxLayout(dialog);
  verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  verticalLayout->setSpacing(0);
  // One pixel of margin keeps the children off the dialog's 1-px border, so the border from the
  // dialog's own style rule stays visible around them.
  verticalLayout->setContentsMargins(1, 1, 1, 1);

  verticalLayout->addWidget(PlaceLiveDialogTitleBar(this, dialog, QStringLiteral("title"), true));

  // The box gets no layout: the check box and buttons below sit at absolute positions, measured
  // from the box's top-left corner.
  PlaceLiveDialogButtonStrip(this, dialog, 54);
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
  // Wider for a longer (English) text; the buttons keep their right edges.
  for (QPushButton* button : {cancelBtn, okBtn}) {
    // Grows the button to the left by the width its text lacks: with 20 px missing, Cancel at x
    // 430..490 becomes 410..490.
    const int missing = MissingTextWidth(button, button->width());
    button->setGeometry(button->geometry().adjusted(-missing, 0, 0, 0));
  }
  verticalLayout_4->addWidget(buttonBox);
  verticalLayout->addWidget(buttonWidget);

  // Must come last: it connects on_<name>_<signal> slots to children by their object names, so
  // every name has to be set before it runs.
  QMetaObject::connectSlotsByName(dialog);
}

PropertiesDialog::PropertiesDialog(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint), ui(new Ui_PropertiesDialog) {
  ui->setupUi(this);
  // Only the round close button at the left stays visible; on_closeBtn_clicked is still connected,
  // but its button is hidden.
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
