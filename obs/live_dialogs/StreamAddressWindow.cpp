/*
 * Shows a read-only push address in a floating dialog with a Cancel button and a copy button.
 * setupUi stacks three parts: the title bar, a padded column with the tip and the address field,
 * and the bottom strip, where an expanding spacer pushes the buttons to the right. The copy button
 * puts the field's whole text on the clipboard and shows a reused toast near the dialog's top, and
 * it leaves the dialog open. Cancel and both close buttons reject the dialog.
 */
#include "StreamAddressWindow.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "HoverToastWidget.h"
#include "LiveDialogFrame.h"
#include "PopupText.h"
#include "TextRoom.h"

void Ui_StreamAddressWidget::setupUi(QDialog* dialog) {
  SetUpLiveDialog(dialog, "StreamAddressWidget", 418, 183,
                  QStringLiteral("QDialog#StreamAddressWidget{border:1px solid rgba(255,255,255,0.08);}"
                                 "QFrame#frame{background:#2C2D2F;color:#FFFFFF;font-family:\"微软雅黑\";"
                                 "border-radius:3px;}"
                                 "QLabel#labelAddressTips{font-size:12px;color:rgba(255,255,255,0.48);}"
                                 "QLineEdit#editAddress{font-size:14px;color:rgba(255,255,255,0.80);"
                                 "background:rgba(255,255,255,0.04);border:1px solid rgba(255,255,255,0.12);"
                                 "border-radius:3px;}"));

  verticalLayout = MakeTightColumn(dialog, "verticalLayout");
  frame = new QFrame(dialog);
  frame->setObjectName(QStringLiteral("frame"));
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(QFrame::Raised);
  verticalLayout1 = MakeTightColumn(frame, "verticalLayout1");

  verticalLayout1->addWidget(PlaceLiveDialogTitleBar(this, frame, PopupText("Sorvi.GetStreamAddress"), true));

  widget = new QWidget(frame);
  widget->setObjectName(QStringLiteral("widget"));
  verticalLayout_2 = new QVBoxLayout(widget);
  verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
  verticalLayout_2->setSpacing(6);
  const QMargins def2 = verticalLayout_2->contentsMargins();
  // 21 px at left and right; top and bottom keep the style's default margins.
  verticalLayout_2->setContentsMargins(21, def2.top(), 21, def2.bottom());
  verticalLayout_2->addItem(new QSpacerItem(20, 8, QSizePolicy::Minimum, QSizePolicy::Expanding));
  labelAddressTips = new QLabel(widget);
  labelAddressTips->setObjectName(QStringLiteral("labelAddressTips"));
  labelAddressTips->setText(PopupText("Sorvi.StreamAddressTips"));
  verticalLayout_2->addWidget(labelAddressTips);
  editAddress = new QLineEdit(widget);
  editAddress->setObjectName(QStringLiteral("editAddress"));
  editAddress->setFixedHeight(28);
  editAddress->setReadOnly(true);
  verticalLayout_2->addWidget(editAddress);
  verticalLayout_2->addItem(new QSpacerItem(20, 9, QSizePolicy::Minimum, QSizePolicy::Expanding));
  verticalLayout1->addWidget(widget);

  PlaceLiveDialogButtonStrip(this, frame, 48);
  verticalLayout_4->setSpacing(0);
  // Here the box gets a layout, so the buttons follow the spacer instead of fixed positions. They
  // sit 12 px apart and 20 px from the right edge.
  horizontalLayout_2 = new QHBoxLayout(buttonBox);
  horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
  horizontalLayout_2->setSpacing(12);
  const QMargins def3 = horizontalLayout_2->contentsMargins();
  horizontalLayout_2->setContentsMargins(def3.left(), 0, 20, 0);
  horizontalLayout_2->addItem(new QSpacerItem(242, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  cancelBtn = new QPushButton(buttonBox);
  cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
  cancelBtn->setFixedSize(60, 28);
  cancelBtn->setText(PopupText("Cancel"));
  horizontalLayout_2->addWidget(cancelBtn);
  okBtn = new QPushButton(buttonBox);
  okBtn->setObjectName(QStringLiteral("okBtn"));
  okBtn->setFixedSize(60, 28);
  okBtn->setText(PopupText("Duplicate"));
  horizontalLayout_2->addWidget(okBtn);
  // Wider for a longer (English) text.
  for (QPushButton* button : {cancelBtn, okBtn}) button->setFixedWidth(60 + MissingTextWidth(button, 60));
  verticalLayout_4->addWidget(buttonBox);
  verticalLayout1->addWidget(buttonWidget);
  verticalLayout->addWidget(frame);

  QMetaObject::connectSlotsByName(dialog);
}

// The parent argument is unused. The dialog has no parent, so it is not deleted along with any
// other window.
StreamAddressWindow::StreamAddressWindow(QWidget*)
    : QDialog(nullptr, Qt::FramelessWindowHint), ui(new Ui_StreamAddressWidget) {
  SetUpFloatingLiveDialog(this, ui);
  ui->closeBtn->hide();
}

StreamAddressWindow::~StreamAddressWindow() {
  delete ui;
}

void StreamAddressWindow::SetStreamAddress(const QString& address) {
  ui->editAddress->setText(address);
  // setText leaves the cursor at the end; moving it to 0 makes a long address show from its start.
  ui->editAddress->setCursorPosition(0);
}

void StreamAddressWindow::on_okBtn_clicked() {
  // Copies the full text even when the field shows only part of it; the dialog stays open.
  QGuiApplication::clipboard()->setText(ui->editAddress->text(), QClipboard::Clipboard);
  ShowSuccessToast();
}

void StreamAddressWindow::ShowSuccessToast() {
  // The toast is made once, as a child of the dialog, and reused on later copies.
  if (!toast)
    toast = new HoverToastWidget(this);
  toast->SetSuccessMode();
  toast->SetText(PopupText("Sorvi.CopySuccess"));
  const QRect g = geometry();
  // The toast is centred over the dialog, 25 px below its top. With the dialog at x 100, 418 wide,
  // and a 200-px toast, x is 100 + 109 = 209.
  toast->ShowAt(g.x() + (g.width() - toast->width()) / 2, g.y() + 25);
  // Showing the toast the first time may settle its width anew: centre it
  // on the width it has now, so every copy shows it at the same place.
  toast->move(g.x() + (g.width() - toast->width()) / 2, g.y() + 25);
}

void StreamAddressWindow::on_cancelBtn_clicked() {
  reject();
}

void StreamAddressWindow::on_closeBtn_clicked() {
  reject();
}

void StreamAddressWindow::on_pushbt_main_close_mac_clicked() {
  reject();
}
