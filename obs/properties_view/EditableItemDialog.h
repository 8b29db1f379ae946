// The small dialog that adds or edits one entry of an editable list.
// UI thread only.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

class EditableItemDialog : public QDialog {
  Q_OBJECT

 public:
  EditableItemDialog(QWidget* parent, const QString& text, bool browse, const char* filter = "",
                     const char* default_path = "");
  EditableItemDialog(const EditableItemDialog&) = delete;
  EditableItemDialog& operator=(const EditableItemDialog&) = delete;

  QString GetText() const;
  QLineEdit* LineEdit() const { return edit; }

 private slots:
  void BrowseClicked();

 private:
  QLineEdit* edit = nullptr;
  QString filter;
  QString default_path;
};
