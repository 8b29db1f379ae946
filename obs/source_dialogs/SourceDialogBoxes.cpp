/*
 * Shows the information and yes/no boxes of the source dialogs, MsgBoxDialog under
 * SORVI_LIVE_BUILD and QMessageBox otherwise; both block until closed.
 */
#include "SourceDialogBoxes.h"

#include <QMessageBox>
#include <QPushButton>

#include <obs.h>

#include "WidgetsHost.h"

#ifdef SORVI_LIVE_BUILD
#include "MsgBoxDialog.h"
#endif

void SourceDialogInformation(QWidget* parent, const char* titleKey, const char* textKey) {
  // Only the key is logged, not its translated text.
  blog(LOG_INFO, "information: %s", textKey);
#ifdef SORVI_LIVE_BUILD
  MsgBoxDialog box(parent);
  box.SetTitle(WidgetsText(titleKey));
  box.SetInfoContent(WidgetsText(textKey));
  box.SetBtnMode(0, {WidgetsText("ok")});
  box.exec();
#else
  QMessageBox::information(parent, WidgetsText(titleKey), WidgetsText(textKey));
#endif
}

bool SourceDialogConfirm(QWidget* parent, const char* titleKey, const QString& text) {
#ifdef SORVI_LIVE_BUILD
  MsgBoxDialog box(parent);
  box.SetTitle(WidgetsText(titleKey));
  box.SetInfoContent(text);
  box.SetBtnMode(1, {WidgetsText("Yes"), WidgetsText("No")});
  return box.exec() == QDialog::Accepted;
#else
  QMessageBox box(QMessageBox::Question, WidgetsText(titleKey), text, QMessageBox::NoButton, parent);
  // Buttons are added by hand so their text comes from the locale; closing the box any other way
  // leaves clickedButton unequal to yes, giving false.
  QPushButton* yes = box.addButton(WidgetsText("Yes"), QMessageBox::YesRole);
  box.addButton(WidgetsText("No"), QMessageBox::NoRole);
  box.exec();
  return box.clickedButton() == yes;
#endif
}
