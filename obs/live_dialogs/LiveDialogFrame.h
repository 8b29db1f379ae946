// The set-up the dark frameless dialogs of sorvi-live have in common: the
// dialog itself, their margin-less columns, the title bar in the form and the
// bottom strip under a thin line. The object names are the ones the style
// sheets and the dialogs' slots by name use.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "LiveDialogStyle.h"
#include "LiveDialogTitleBar.h"
#include "platform.h"

// Names and sizes the dialog; `style` holds the dialog's own rules, the
// parts every dialog styles alike follow it.
inline void SetUpLiveDialog(QDialog* dialog, const char* name, int width, int height, const QString& style) {
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->resize(width, height);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setWindowTitle(QStringLiteral("Dialog"));
  dialog->setStyleSheet(QString::fromUtf8(live_dialog_style::kGround) + style +
                        QString::fromUtf8(live_dialog_style::kFrameParts));
}

// A column with neither spacing nor margins.
inline QVBoxLayout* MakeTightColumn(QWidget* parent, const char* name) {
  auto* column = new QVBoxLayout(parent);
  column->setObjectName(QString::fromLatin1(name));
  column->setSpacing(0);
  column->setContentsMargins(0, 0, 0, 0);
  return column;
}

// Builds the title bar on `parent` and keeps its parts in the form's members
// of the same names.
template <class Form>
QWidget* PlaceLiveDialogTitleBar(Form* form, QWidget* parent, const QString& text, bool wrapTitle) {
  const LiveDialogTitleBar bar = MakeLiveDialogTitleBar(parent, text, wrapTitle);
  form->titleWidget = bar.widget;
  form->horizontalLayout = bar.layout;
  form->pushbt_main_close_mac = bar.macClose;
  form->title = bar.title;
  form->closeBtn = bar.close;
  return bar.widget;
}

// The 48-px bottom strip: a thin line over the box the dialog puts its
// buttons in; kept in the form's members buttonWidget, verticalLayout_4,
// line and buttonBox.
template <class Form>
void PlaceLiveDialogButtonStrip(Form* form, QWidget* parent, int boxMinimumHeight) {
  form->buttonWidget = new QWidget(parent);
  form->buttonWidget->setObjectName(QStringLiteral("buttonWidget"));
  form->buttonWidget->setFixedHeight(48);
  form->verticalLayout_4 = new QVBoxLayout(form->buttonWidget);
  form->verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
  form->verticalLayout_4->setContentsMargins(0, 0, 0, 0);
  form->line = new QFrame(form->buttonWidget);
  form->line->setObjectName(QStringLiteral("line"));
  form->line->setMinimumHeight(1);
  form->line->setFrameShape(QFrame::HLine);
  form->line->setFrameShadow(QFrame::Sunken);
  form->line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.08);"));
  form->verticalLayout_4->addWidget(form->line);
  form->buttonBox = new QWidget(form->buttonWidget);
  form->buttonBox->setObjectName(QStringLiteral("buttonBox"));
  form->buttonBox->setMinimumHeight(boxMinimumHeight);
}

// The dialogs that float on their own above other windows, with the
// translucent corners of their rounded frame.
template <class Form>
void SetUpFloatingLiveDialog(QDialog* dialog, Form* form) {
  dialog->setAttribute(Qt::WA_TranslucentBackground);
  form->setupUi(dialog);
  SetAlwaysOnTop(dialog, true, false);
}
