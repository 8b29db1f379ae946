// The dialog that adds a source of one type to the current scene: a new
// source under a name the user enters, or an existing source of that type,
// with the choice whether the new scene item starts visible. UI thread only.
#pragma once

#include <QDialog>

#include <obs.hpp>

class QButtonGroup;
class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

class OBSBasicSourceSelect : public QDialog {
  Q_OBJECT

 public:
  // `id` is not copied: the caller keeps it alive while the dialog lives.
  OBSBasicSourceSelect(QWidget* parent, const char* id);
  OBSBasicSourceSelect(const OBSBasicSourceSelect&) = delete;
  OBSBasicSourceSelect& operator=(const OBSBasicSourceSelect&) = delete;

  // The source the dialog created (new-source path only), for the caller.
  OBSSource createdSource;

  QLineEdit* SourceName() const { return sourceName; }
  QRadioButton* CreateNew() const { return radioButton; }
  QRadioButton* SelectExisting() const { return selectExisting; }
  QListWidget* SourceList() const { return sourceList; }
  QCheckBox* SourceVisible() const { return sourceVisible; }
  QDialogButtonBox* ButtonBox() const { return buttonBox; }

  // Creates a source of type `id` named `name` in the current scene of the
  // application's main window; false (after telling the user, for a taken
  // name) when it cannot.
  static bool AddNew(QWidget* parent, const char* id, const char* name, bool visible, OBSSource& created);

 private slots:
  void on_buttonBox_accepted();
  void on_buttonBox_rejected();

 private:
  static bool EnumSources(void* data, obs_source_t* source);

  const char* typeId;
  QRadioButton* radioButton = nullptr;
  QLineEdit* sourceName = nullptr;
  QRadioButton* selectExisting = nullptr;
  QListWidget* sourceList = nullptr;
  QCheckBox* sourceVisible = nullptr;
  QDialogButtonBox* buttonBox = nullptr;
};
