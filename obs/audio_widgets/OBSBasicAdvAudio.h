// The advanced audio window: one row per active audio source, rows following
// activation and deactivation while open. Saves the project when closed.
// Thread: UI thread; the global signal handlers run on any thread and only
// invoke the slots by name.
#pragma once

#include <QDialog>

#include <obs.hpp>

#include <vector>

class QGridLayout;
class OBSAdvAudioCtrl;

class OBSBasicAdvAudio : public QDialog {
  Q_OBJECT

 public:
  explicit OBSBasicAdvAudio(QWidget* parent);
  ~OBSBasicAdvAudio() override;
  OBSBasicAdvAudio(const OBSBasicAdvAudio&) = delete;
  OBSBasicAdvAudio& operator=(const OBSBasicAdvAudio&) = delete;

  const std::vector<OBSAdvAudioCtrl*>& Rows() const { return controls; }
  QGridLayout* Grid() const { return mainLayout; }

 public slots:
  void SourceAdded(OBSSource source);
  void SourceRemoved(OBSSource source);

 private:
  static void OBSSourceAdded(void* param, calldata_t* calldata);
  static void OBSSourceRemoved(void* param, calldata_t* calldata);
  static bool EnumSources(void* param, obs_source_t* source);
  bool HasRow(obs_source_t* source) const;

  QWidget* controlArea = nullptr;
  QGridLayout* mainLayout = nullptr;
  OBSSignal sourceAddedSignal;
  OBSSignal sourceRemovedSignal;
  std::vector<OBSAdvAudioCtrl*> controls;
};
