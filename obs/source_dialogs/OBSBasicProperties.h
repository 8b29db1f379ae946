// The properties window of one source: each of the source's properties with
// its description and current value. UI thread only.
#pragma once

#include <QDialog>

#include <obs.hpp>

class QFormLayout;

class OBSBasicProperties : public QDialog {
  Q_OBJECT

 public:
  // Title: "Basic.PropertiesWindow" with "%1" replaced by the scene's display
  // name, then " - " and the display name of the source's type.
  OBSBasicProperties(QWidget* parent, OBSSource source, const QString& sceneDisplayName);
  OBSBasicProperties(const OBSBasicProperties&) = delete;
  OBSBasicProperties& operator=(const OBSBasicProperties&) = delete;

  void SetIsNewSource(bool isNew) { isNewSource = isNew; }
  bool IsNewSource() const { return isNewSource; }
  obs_source_t* Source() const { return source; }
  // Fills the rows and shows the window.
  void Init();
  // The property rows, "description=value", in the order libobs lists them.
  QStringList Rows() const;

 private:
  OBSSource source;
  QFormLayout* form = nullptr;
  bool isNewSource = false;
};
