/*
 * The dialog shows a prefilled line edit, an optional Browse button that picks a file into it, and
 * OK/Cancel buttons that accept or reject it. The caller reads GetText after the dialog closes. A
 * null filter or default path becomes an empty string.
 */
#include "EditableItemDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "PropertiesViewText.h"

EditableItemDialog::EditableItemDialog(QWidget* parent, const QString& text, bool browse,
                                       const char* filter_, const char* default_path_)
    : QDialog(parent),
      filter(QString::fromUtf8(filter_ ? filter_ : "")),
      default_path(QString::fromUtf8(default_path_ ? default_path_ : "")) {
  auto* mainLayout = new QVBoxLayout();
  auto* topLayout = new QHBoxLayout();

  edit = new QLineEdit();
  edit->setText(text);
  topLayout->addWidget(edit);
  topLayout->setAlignment(edit, Qt::AlignVCenter);

  if (browse) {
    auto* browseButton = new QPushButton(properties_view::Text("Browse"));
    topLayout->addWidget(browseButton);
    topLayout->setAlignment(browseButton, Qt::AlignVCenter);
    connect(browseButton, &QPushButton::clicked, this, &EditableItemDialog::BrowseClicked);
  }

  auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttonBox->setCenterButtons(true);

  mainLayout->addLayout(topLayout);
  mainLayout->addWidget(buttonBox);
  setLayout(mainLayout);
  // This is only the starting size; the layout still governs later resizing.
  resize(QSize(400, 80));

  connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString EditableItemDialog::GetText() const { return edit->text(); }

// The file dialog opens in the folder of the current text, or in default_path when that folder
// path comes out empty. It is parented to the main window when there is one.
void EditableItemDialog::BrowseClicked() {
  QString curPath = QFileInfo(edit->text()).absoluteDir().path();
  if (curPath.isEmpty())
    curPath = default_path;

  const QString path = QFileDialog::getOpenFileName(properties_view::MainWindowOrNull(),
                                                    properties_view::Text("Browse"), curPath, filter);
  // A cancelled file dialog returns an empty path, which leaves the existing text unchanged.
  if (path.isEmpty())
    return;
  edit->setText(path);
}
