// The properties window of one source: the properties view applying every
// change at once, a preview of the result, OK keeping and Cancel restoring
// the settings the source had when the window opened. A just-added source
// left without OK loses its scene item again.
// Thread: UI thread, except DrawPreview (libobs graphics thread; reads only
// the source) and the static libobs signal handlers (any thread; they only
// post to the window or its view).
#pragma once

#include <QDialog>
#include <QPointer>

#include <obs.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

#include "OBSQTDisplay.h"
#ifdef SORVI_LIVE_BUILD
#include "PropertiesDialog.h"
#endif

class ISourceDialogsHost;
class OBSPropertiesView;
class QAbstractButton;
class QDialogButtonBox;

// sorvi-live's window is the dark frameless frame (PropertiesDialog): its
// OK may clear the scene's other visual items and mirrors the selected items
// as the view's rotation row asks; closing it refreshes the scene tiles.
#ifdef SORVI_LIVE_BUILD
using OBSBasicPropertiesBase = PropertiesDialog;
#else
using OBSBasicPropertiesBase = QDialog;
#endif

class OBSBasicProperties : public OBSBasicPropertiesBase {
  Q_OBJECT

 public:
  // Title: "Basic.PropertiesWindow" with "%1" replaced by the scene's display
  // name, then " - " and the display name of the source's type.
  OBSBasicProperties(QWidget* parent, OBSSource source, const QString& sceneDisplayName);
  ~OBSBasicProperties() override;
  OBSBasicProperties(const OBSBasicProperties&) = delete;
  OBSBasicProperties& operator=(const OBSBasicProperties&) = delete;

  void SetIsNewSource(bool isNew) { isNewSource = isNew; }
  bool IsNewSource() const { return isNewSource; }
  obs_source_t* Source() const { return source; }
  OBSPropertiesView* View() const { return view; }
  OBSQTDisplay* Preview() const { return preview; }
  QDialogButtonBox* ButtonBox() const { return buttonBox; }
  // Frames the preview has drawn so far (any thread).
  uint64_t FramesDrawn() const { return framesDrawn.load(); }
  // Shows the window.
  void Init();
  // The property rows of the view, "description=value", in the order libobs
  // lists them.
  QStringList Rows() const;

  static void DrawPreview(void* data, uint32_t cx, uint32_t cy);
#ifdef SORVI_LIVE_BUILD
  void OnOKButtonClick() override;
  void OnCancelButtonClick() override;
  Ui_PropertiesDialog* Frame() const { return ui; }
#endif

 public slots:
  void reject() override;

 private slots:
  void on_buttonBox_clicked(QAbstractButton* button);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SaveSize();
  void StopDrawing();
  void RestoreSettingsAtOpen();
  void ApplyOk();

  static void SourceRemoved(void* data, calldata_t* params);
  static void SourceRenamed(void* data, calldata_t* params);
  static void UpdateProperties(void* data, calldata_t* params);

  QPointer<OBSQTDisplay> preview;
  ISourceDialogsHost* main = nullptr;
  bool okClicked = false;
  OBSSource source;
  QString titlePrefix;
  OBSSignal removedSignal;
  OBSSignal renamedSignal;
  OBSSignal updatePropertiesSignal;
  OBSDataAutoRelease settingsAtOpen;
  OBSPropertiesView* view = nullptr;
  QDialogButtonBox* buttonBox = nullptr;
  bool isNewSource = false;
  bool drawing = false;
  std::atomic<uint64_t> framesDrawn{0};
};
